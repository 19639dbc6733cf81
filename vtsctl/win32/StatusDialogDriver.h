#ifndef VTS_VTSCTL_WIN32_STATUSDIALOGDRIVER_H
#define VTS_VTSCTL_WIN32_STATUSDIALOGDRIVER_H

#include <windows.h>

// vtsctl's hands on the running server's status dialog and password dialog: the dialog
// commands act on the real dialogs as an operator would, through the messages their controls
// take. A dialog this driver opened it also closes again. One thread.
class StatusDialogDriver {
public:
    // controlWindow is the server's control window.
    explicit StatusDialogDriver(HWND controlWindow);
    // Closes the status dialog if this driver opened it and it is still open.
    ~StatusDialogDriver();

    // Finds the open status dialog, or opens one with the tray icon's click. False when none
    // was shown within AppearLimitMs.
    bool Open();
    HWND Dialog() const { return dialog; }

    // The text of a control of the dialog, cut to size characters with the NUL.
    bool ReadText(int control, wchar_t* text, int size) const;
    bool ReadCheck(int control, bool* checked) const;
    // Clicks a check box if its state differs; true once it shows the state asked for.
    bool SetCheck(int control, bool checked) const;
    // Clicks a button whose action ends with the dialog; true once the dialog has gone.
    bool ClickAndWaitForClose(int control);

    enum PasswordOutcome {
        PasswordStored,
        PasswordDisabled,  // the first text was empty
        PasswordsDiffer,   // refused (they differ, or do not fit): nothing stored, cancelled
        PasswordStoreFailed, // the store refused; its box was shown
        PasswordNoDialog   // the password dialog did not appear or did not end
    };
    // Change Password, both texts into the password dialog, OK. The box the dialog shows is
    // read into box (size characters, empty without one) and dismissed.
    // viewOnly: on the dialog's page of the view-only password.
    PasswordOutcome ChangePassword(const wchar_t* first, const wchar_t* second, wchar_t* box,
                                   int size, bool viewOnly = false);

    static const DWORD AppearLimitMs = 5000;

private:
    StatusDialogDriver(const StatusDialogDriver&);
    StatusDialogDriver& operator=(const StatusDialogDriver&);

    HWND control;
    HWND dialog;
    bool opened;
};

#endif
