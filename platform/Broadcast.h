#ifndef VTS_PLATFORM_BROADCAST_H
#define VTS_PLATFORM_BROADCAST_H

// Tells every interested program on the device whether a viewer is connected.
// win32: the registered window message "WM_VTS_ClientConnected" posted to HWND_BROADCAST
// with wParam 1 or 0 (registered on first use). posix: the host has no window broadcast; the
// user interface, which keeps the control channel's watchers, hands over the function that
// tells them (PlatformSetBroadcastSink), and without one the broadcast goes nowhere. Any
// thread may call it; it never waits for a receiver.
void PlatformBroadcastClientConnected(bool connected);

// posix: where the broadcast goes from now on (null: nowhere). Called once, before the server
// starts. win32 posts the window message itself and ignores it.
typedef void (*BroadcastSink)(bool connected);
void PlatformSetBroadcastSink(BroadcastSink sink);

#endif
