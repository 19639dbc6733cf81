#ifndef VTS_VTSCTL_WIN32_CLIENTCONNECTEDWATCH_H
#define VTS_VTSCTL_WIN32_CLIENTCONNECTEDWATCH_H

#include <windows.h>

// vtsctl watch on the device: a hidden top-level window that receives the server's
// "WM_VTS_ClientConnected" broadcasts and prints "WM_VTS_ClientConnected <wParam>" for each,
// flushed at once. Runs on the calling thread until the server's control window is gone.
class ClientConnectedWatch {
public:
    // server is the server's control window.
    explicit ClientConnectedWatch(HWND server);
    ~ClientConnectedWatch();

    // False when the message cannot be registered or the window cannot be made.
    bool Run();

    static const UINT CheckIntervalMs = 250;

private:
    ClientConnectedWatch(const ClientConnectedWatch&);
    ClientConnectedWatch& operator=(const ClientConnectedWatch&);

    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    HWND server;
    HWND window;
    HINSTANCE instance;
    UINT clientConnectedMessage;
};

#endif
