#ifndef VTS_SERVER_BROADCASTCLIENTCONNECTED_H
#define VTS_SERVER_BROADCASTCLIENTCONNECTED_H

// Tells the device whether any viewer is connected ("WM_VTS_ClientConnected", wParam 1 or 0).
// Called by the listener after each admission, by the registry when it becomes empty and by
// Server::AnnounceClientState. Any thread may call it; it never waits for a receiver.
void BroadcastClientConnected(bool connected);

// Lets a test see every broadcast as it is posted. The product never installs one. Install or
// remove it only while no server thread runs; the watcher is called on the posting thread.
typedef void (*BroadcastWatcher)(bool connected, void* context);
void SetBroadcastWatcher(BroadcastWatcher watcher, void* context);

#endif
