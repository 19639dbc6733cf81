#include "auth/win32/PasswordDialog.h"

#include <cwchar>

#include "auth/ErrorBox.h"
#include "auth/PasswordStore.h"
#include "auth/VncAuth.h"
#include "auth/win32/PasswordDialogIds.h"

namespace {

const int TextSize = PasswordDialog::MaxPasswordLength + 1;

// Secrets do not outlive the call that used them.
void Wipe(void* bytes, unsigned size)
{
    volatile unsigned char* p = static_cast<volatile unsigned char*>(bytes);
    for (unsigned i = 0; i < size; ++i)
        p[i] = 0;
}

PasswordKind PageKind(HWND dialog)
{
    return SendDlgItemMessageW(dialog, IDC_PASSWORD_VIEW_ONLY, BM_GETCHECK, 0, 0) != 0
               ? ViewOnlyPassword
               : FullAccessPassword;
}

}  // namespace

void CentreDialog(HWND dialog)
{
    // The client rectangle: the dialog keeps its size and lands exactly in the middle.
    RECT rect;
    GetClientRect(dialog, &rect);
    int width = rect.right;
    int height = rect.bottom;
    int x = GetSystemMetrics(SM_CXFULLSCREEN) / 2 - width / 2;
    int y = GetSystemMetrics(SM_CYFULLSCREEN) / 2 - height / 2;
    MoveWindow(dialog, x, y, width + 2 * GetSystemMetrics(SM_CXDLGFRAME),
               height + GetSystemMetrics(SM_CYCAPTION) + 2 * GetSystemMetrics(SM_CYDLGFRAME), FALSE);
}

void PasswordDialog::Show(HINSTANCE instance, HWND parent)
{
    HRSRC resource = FindResourceW(instance, MAKEINTRESOURCEW(IDD_PASSWORD), RT_DIALOG);
    HGLOBAL loaded = resource != 0 ? LoadResource(instance, resource) : 0;
    const DLGTEMPLATE* form = loaded != 0 ? static_cast<const DLGTEMPLATE*>(LockResource(loaded)) : 0;
    if (form == 0)
        return;
    DialogBoxIndirectParamW(instance, form, parent, DialogProc, 0);
}

INT_PTR CALLBACK PasswordDialog::DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        Initialise(dialog);
        return TRUE;
    case WM_CLOSE:
        PostMessageW(dialog, WM_COMMAND, IDC_CLOSE_COMMAND, 0);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDC_CLOSE_COMMAND:
            EndDialog(dialog, IDC_CLOSE_COMMAND);
            break;
        case IDC_PASSWORD_CLEAR:
            SetDlgItemTextW(dialog, IDC_PASSWORD_1, L"");
            SetDlgItemTextW(dialog, IDC_PASSWORD_2, L"");
            break;
        case IDC_PASSWORD_OK:
            Accept(dialog);
            break;
        case IDC_PASSWORD_VIEW_ONLY:
            ShowStored(dialog);
            break;
        default:
            break;
        }
        return TRUE;
    default:
        return FALSE;
    }
}

void PasswordDialog::Initialise(HWND dialog)
{
    CentreDialog(dialog);
    SetForegroundWindow(dialog);
    ShowStored(dialog);
}

void PasswordDialog::ShowStored(HWND dialog)
{
    SetDlgItemTextW(dialog, IDC_PASSWORD_1, L"");
    SetDlgItemTextW(dialog, IDC_PASSWORD_2, L"");
    char stored[TextSize];
    if (PasswordStore::ReadPassword(stored, TextSize, 0, PageKind(dialog)) > 0) {
        wchar_t text[TextSize];
        if (MultiByteToWideChar(CP_ACP, 0, stored, -1, text, TextSize) == 0)
            text[0] = L'\0';
        text[TextSize - 1] = L'\0';
        // Both edits hide it; OK at once stores the same password again.
        SetDlgItemTextW(dialog, IDC_PASSWORD_1, text);
        SetDlgItemTextW(dialog, IDC_PASSWORD_2, text);
        Wipe(text, sizeof text);
    }
    Wipe(stored, sizeof stored);
}

void PasswordDialog::Accept(HWND dialog)
{
    const PasswordKind kind = PageKind(dialog);
    wchar_t first[TextSize];
    if (GetDlgItemTextW(dialog, IDC_PASSWORD_1, first, TextSize) == 0) {
        ShowErrorBox(kind == ViewOnlyPassword ? L"View-only password disabled!"
                                              : L"Server Password diasabled!");
        PasswordStore::WriteValue(0, 0, kind);
        EndDialog(dialog, IDC_CLOSE_COMMAND);
        return;
    }
    wchar_t second[TextSize];
    if (GetDlgItemTextW(dialog, IDC_PASSWORD_2, second, TextSize) == 0)
        second[0] = L'\0';
    if (std::wcscmp(first, second) != 0) {
        Wipe(first, sizeof first);
        Wipe(second, sizeof second);
        ShowErrorBox(L"Password 1 <> Password 2\nPlease tray again!");
        return;
    }
    // Stored as its ANSI form, which must fit the 8 bytes and give back the very text typed:
    // a cut or substituted password would not be the one the operator knows.
    char password[4 * TextSize];
    int length = WideCharToMultiByte(CP_ACP, 0, first, static_cast<int>(std::wcslen(first)),
                                     password, sizeof password - 1, 0, 0);
    wchar_t back[TextSize];
    int backLength = 0;
    if (length > 0 && length <= MaxPasswordLength)
        backLength = MultiByteToWideChar(CP_ACP, 0, password, length, back, TextSize - 1);
    const bool fits = backLength == static_cast<int>(std::wcslen(first)) &&
                      std::wcsncmp(back, first, backLength) == 0;
    Wipe(back, sizeof back);
    if (!fits) {
        Wipe(first, sizeof first);
        Wipe(second, sizeof second);
        Wipe(password, sizeof password);
        ShowErrorBox(PasswordDoesNotFitText);
        return;
    }
    password[length] = '\0';
    uint8 obscured[16] = {0};
    ObscurePassword(obscured, password);
    PasswordStore::WriteValue(obscured, ObscuredPasswordSize, kind);
    Wipe(first, sizeof first);
    Wipe(second, sizeof second);
    Wipe(password, sizeof password);
    Wipe(obscured, sizeof obscured);
    // Closed whatever the store said: a failure has shown its box already.
    EndDialog(dialog, IDC_CLOSE_COMMAND);
}
