#ifndef VTS_AUTH_WIN32_PASSWORDDIALOG_H
#define VTS_AUTH_WIN32_PASSWORDDIALOG_H

#include <windows.h>

// The password dialog (resource 109, "Enter Server Password"), opened by the status dialog's
// Change Password: the new password twice, or nothing to switch authentication off. OK stores
// the result through PasswordStore; only the first 8 characters count. Its check box
// "View-only password" turns it into the page of the second password, whose viewers only
// watch (empty removes it). The dialog keeps no state beyond its controls. User-interface
// thread only.
class PasswordDialog {
public:
    // Runs the dialog modally over parent; returns when it has ended.
    static void Show(HINSTANCE instance, HWND parent);

    static INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

    // Characters a password may have; the edits hold more, the rest is not read.
    static const int MaxPasswordLength = 8;

private:
    PasswordDialog();

    static void Initialise(HWND dialog);
    // Fills both edits with the stored password of the page the check box shows.
    static void ShowStored(HWND dialog);
    static void Accept(HWND dialog);
};

// Places a dialog in the middle of the full-screen area and sizes its window for its client
// area plus caption and dialog frame. The status dialog uses it too.
void CentreDialog(HWND dialog);

#endif
