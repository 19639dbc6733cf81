#ifndef VTS_PLATFORM_BROADCAST_H
#define VTS_PLATFORM_BROADCAST_H

// Tells every interested program on the device whether a viewer is connected.
// win32: the registered window message "WM_VTS_ClientConnected" posted to HWND_BROADCAST
// with wParam 1 or 0 (registered on first use). posix: the same message to every watcher of
// the control channel. Any thread may call it; it never waits for a receiver.
void PlatformBroadcastClientConnected(bool connected);

#endif
