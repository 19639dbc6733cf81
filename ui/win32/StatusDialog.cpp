#include "ui/win32/StatusDialog.h"

#include <new>

#include "server/ServerOptions.h"
#include "ui/win32/RunningInstance.h"
#include "auth/win32/PasswordDialog.h"
#include "server/Server.h"
#include "ui/ControlMessages.h"
#include "ui/VersionInfo.h"
#include "ui/win32/ControlWindow.h"
#include "ui/win32/Resource.h"
#include "ui/win32/WindowIdentity.h"

namespace {

// The user slot holds the object as a 32-bit value: the device is x86.
typedef char PointerFitsSlot[sizeof(LONG) == sizeof(StatusDialog*) ? 1 : -1];

void SetCheck(HWND dialog, int control, bool checked)
{
    SendDlgItemMessageW(dialog, control, BM_SETCHECK, checked ? 1 : 0, 0);
}

// The state of a check box that still exists; false when it does not.
bool ReadCheck(HWND dialog, int control, bool* checked)
{
    HWND box = GetDlgItem(dialog, control);
    if (!IsWindow(box))
        return false;
    *checked = SendMessageW(box, BM_GETCHECK, 0, 0) != 0;
    return true;
}

}  // namespace

StatusDialog::StatusDialog(ControlWindow* controlWindow) : controlWindow(controlWindow)
{
}

void StatusDialog::Open(ControlWindow* controlWindow)
{
    HWND open = FindWindowW(DialogClassName, StatusDialogTitle);
    if (open != 0 && IsWindow(open)) {
        SetForegroundWindow(open);
        return;
    }
    StatusDialog* dialog = new (std::nothrow) StatusDialog(controlWindow);
    if (dialog == 0)
        return;
    HINSTANCE instance = controlWindow->Instance();
    HRSRC resource = FindResourceW(instance, MAKEINTRESOURCEW(IDD_STATUS), RT_DIALOG);
    HGLOBAL loaded = resource != 0 ? LoadResource(instance, resource) : 0;
    const DLGTEMPLATE* form = loaded != 0 ? static_cast<const DLGTEMPLATE*>(LockResource(loaded)) : 0;
    if (form == 0) {
        delete dialog;
        return;
    }
    // From WM_INITDIALOG on the dialog owns the object and deletes it as it goes.
    DialogBoxIndirectParamW(instance, form, controlWindow->Window(), StaticDialogProc,
                            reinterpret_cast<LPARAM>(dialog));
}

INT_PTR CALLBACK StatusDialog::StaticDialogProc(HWND dialog, UINT message, WPARAM wParam,
                                                LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        SetWindowLongW(dialog, DWL_USER, static_cast<LONG>(lParam));
        return reinterpret_cast<StatusDialog*>(lParam)->DialogProc(dialog, message, wParam, lParam);
    }
    StatusDialog* self = reinterpret_cast<StatusDialog*>(GetWindowLongW(dialog, DWL_USER));
    if (self == 0)
        return FALSE;
    if (message == WM_DESTROY) {
        delete self;
        SetWindowLongW(dialog, DWL_USER, 0);
        return TRUE;
    }
    return self->DialogProc(dialog, message, wParam, lParam);
}

INT_PTR StatusDialog::DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CLOSE:
        PostMessageW(dialog, WM_COMMAND, StatusClosed, 0);
        return TRUE;
    case WM_INITDIALOG:
        Initialise(dialog);
        return TRUE;
    case WM_COMMAND:
        return OnCommand(dialog, wParam, lParam);
    default:
        return FALSE;
    }
}

void StatusDialog::FormatFingerprint(Server* server, wchar_t* out)
{
    // The SHA-256 fingerprint in three lines of eleven pairs, to fit the device's narrow
    // dialog; "off" without TLS.
    CertificateFingerprint fingerprint;
    fingerprint.text[0] = '\0';
    if (server != 0)
        fingerprint = server->TlsFingerprint();
    if (fingerprint.text[0] == '\0') {
        const wchar_t off[] = L"off";
        for (uint32 i = 0; i < sizeof off / sizeof off[0]; ++i)
            out[i] = off[i];
        return;
    }
    uint32 n = 0;
    for (uint32 i = 0; fingerprint.text[i] != '\0'; ++i) {
        // Every 33rd character is the colon after the eleventh pair of a line.
        out[n++] = (i % 33 == 32) ? L'\n' : static_cast<wchar_t>(fingerprint.text[i]);
    }
    out[n] = L'\0';
}

void StatusDialog::Initialise(HWND dialog)
{
    CentreDialog(dialog);
    SetForegroundWindow(dialog);
    // The numbers are shown whatever Read says; without a version resource they stay 0.
    VersionInfo version(controlWindow->Instance());
    version.Read();
    SetDlgItemTextW(dialog, IDC_VERSION_TEXT, version.Format());
    ServerOptions* options = controlWindow->Options();
    SetCheck(dialog, IDC_DISABLE_INPUT, options->ignoreInput.Get());
    SetCheck(dialog, IDC_DISABLE_KEYBOARD, options->ignoreKeyboard.Get());
    AddressText address = controlWindow->ClientAddress();
    SetDlgItemTextW(dialog, IDC_CLIENT_TEXT, address.text);
    EnableWindow(GetDlgItem(dialog, IDC_DROP_CONNECTION), TRUE);
    wchar_t fingerprint[FingerprintTextSize];
    FormatFingerprint(controlWindow->TheServer(), fingerprint);
    SetDlgItemTextW(dialog, IDC_TLS_TEXT, fingerprint);
}

INT_PTR StatusDialog::OnCommand(HWND dialog, WPARAM wParam, LPARAM)
{
    ServerOptions* options = controlWindow->Options();
    bool checked = false;
    switch (LOWORD(wParam)) {
    case StatusDisableInput:
        if (ReadCheck(dialog, IDC_DISABLE_INPUT, &checked))
            options->ignoreInput.Set(checked);
        return FALSE;
    case StatusDisableKeyboard:
        if (ReadCheck(dialog, IDC_DISABLE_KEYBOARD, &checked))
            options->ignoreKeyboard.Set(checked);
        return FALSE;
    case StatusDropConnection:
        // The button ends the connection whose address the dialog shows.
        controlWindow->TheServer()->DropOldestClient();
        EndDialog(dialog, StatusDropConnection);
        return FALSE;
    case StatusClosed:
        EndDialog(dialog, StatusClosed);
        return TRUE;
    case StatusExit:
        CloseRunningInstance();
        EndDialog(dialog, StatusExit);
        return FALSE;
    case StatusChangePassword:
        PasswordDialog::Show(controlWindow->Instance(), dialog);
        return TRUE;
    default:
        return FALSE;
    }
}
