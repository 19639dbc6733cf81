#ifndef VTS_UI_WIN32_CONTROLWINDOW_H
#define VTS_UI_WIN32_CONTROLWINDOW_H

#include <windows.h>

#include "net/TcpSocket.h"

class Server;
struct ServerOptions;

// The hidden top-level window of class "VTS" named "VT Server": the program's identity on the
// device, the target of the steering messages of other processes (ui/ControlMessages.h), and
// the owner of the tray icon, whose left click opens the status dialog. Every message it acts
// on becomes one Server operation or opens the dialog; it keeps no other state.
//
// Owned by the entry function for the whole run; every method runs on the main thread, which
// is the user-interface thread. The server and the options are not owned; the options are the
// record the server was made with, whose two switches the status dialog sets.
class ControlWindow {
public:
    // Only stores the values.
    ControlWindow(HINSTANCE instance, Server* server, ServerOptions* options);

    // Registers the class, creates the window, attaches this object to it and adds the tray
    // icon. False when the class cannot be registered or the window cannot be created.
    bool Create();
    // Dispatches the window's messages until it has been destroyed (WM_CLOSE).
    void RunMessageLoop();
    // Destroys the window if it still exists, removes the tray icon and unregisters the class.
    // Also after a failed Create.
    void Destroy();
    // Adds or modifies the tray icon (show), or removes it.
    void UpdateTrayIcon(bool show);

    LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    // The oldest viewer's address, which the status dialog shows; empty text without one.
    AddressText ClientAddress();

    HINSTANCE Instance() const { return instance; }
    HWND Window() const { return window; }
    Server* TheServer() const { return server; }
    ServerOptions* Options() const { return options; }

private:
    ControlWindow(const ControlWindow&);
    ControlWindow& operator=(const ControlWindow&);

    // Reaches the object through the window's user-data slot; messages that arrive before it
    // is set (during creation) touch no object.
    static LRESULT CALLBACK StaticWindowProc(HWND window, UINT message, WPARAM wParam,
                                             LPARAM lParam);

    // Shows the oldest open question to the local user, unless one is shown already.
    void AskUser();

    HINSTANCE instance;
    HWND window;
    bool trayIconAdded;
    bool askingUser;
    Server* server;
    ServerOptions* options;
};

#endif
