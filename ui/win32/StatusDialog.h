#ifndef VTS_UI_WIN32_STATUSDIALOG_H
#define VTS_UI_WIN32_STATUSDIALOG_H

#include <windows.h>

class ControlWindow;
class Server;

// The status dialog (resource 108, "Vistelo Server"), opened by a left click on the tray
// icon: the version, the oldest viewer's address, the two switches for later connections,
// Drop Connection, Change Password and Exit. One exists at a time; it runs modally over the
// hidden control window. User-interface thread only.
//
// The object is made on the heap by Open and deleted by its dialog procedure when the dialog
// window is destroyed; the control window is not owned.
class StatusDialog {
public:
    explicit StatusDialog(ControlWindow* controlWindow);

    // Brings an open status dialog to the front and returns at once; otherwise runs a new one
    // and returns when it has closed.
    static void Open(ControlWindow* controlWindow);

    INT_PTR DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
    // The check boxes change only the options, so only later connections see them.
    INT_PTR OnCommand(HWND dialog, WPARAM wParam, LPARAM lParam);

private:
    StatusDialog(const StatusDialog&);
    StatusDialog& operator=(const StatusDialog&);

    // Keeps the object in the dialog's user slot from WM_INITDIALOG to WM_DESTROY; outside
    // that span messages are answered FALSE without an object.
    static INT_PTR CALLBACK StaticDialogProc(HWND dialog, UINT message, WPARAM wParam,
                                             LPARAM lParam);
    void Initialise(HWND dialog);
    enum { FingerprintTextSize = 100 };
    static void FormatFingerprint(Server* server, wchar_t* out);

    ControlWindow* controlWindow;
};

#endif
