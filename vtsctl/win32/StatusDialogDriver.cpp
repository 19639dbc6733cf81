#include "vtsctl/win32/StatusDialogDriver.h"

#include <cwchar>

#include "ui/ControlMessages.h"
#include "ui/win32/Resource.h"
#include "ui/win32/WindowIdentity.h"

namespace {

const DWORD PollMs = 20;
// How long a dialog that is about to end may take to go.
const DWORD SettleMs = 1500;
// Message boxes keep their text in the static control with this identifier.
const int MessageBoxTextControl = 0xFFFF;

bool Elapsed(DWORD start, DWORD limit)
{
    return GetTickCount() - start >= limit;
}

// A dialog counts once it is shown: it is filled before that.
HWND WaitForDialog(const wchar_t* title, DWORD limit)
{
    DWORD start = GetTickCount();
    for (;;) {
        HWND found = FindWindowW(DialogClassName, title);
        if (found != 0 && IsWindowVisible(found))
            return found;
        if (Elapsed(start, limit))
            return 0;
        Sleep(PollMs);
    }
}

bool WaitUntilGone(HWND window, DWORD limit)
{
    DWORD start = GetTickCount();
    while (IsWindow(window)) {
        if (Elapsed(start, limit))
            return false;
        Sleep(PollMs);
    }
    return true;
}

struct OwnedBoxSearch {
    HWND owner;
    HWND box;
};

BOOL CALLBACK FindOwnedBox(HWND window, LPARAM context)
{
    OwnedBoxSearch* search = reinterpret_cast<OwnedBoxSearch*>(context);
    wchar_t name[32];
    if (GetWindow(window, GW_OWNER) == search->owner && IsWindowVisible(window) &&
        GetClassNameW(window, name, 32) > 0 && std::wcscmp(name, DialogClassName) == 0) {
        search->box = window;
        return FALSE;
    }
    return TRUE;
}

HWND OwnedBox(HWND owner)
{
    OwnedBoxSearch search = {owner, 0};
    EnumWindows(FindOwnedBox, reinterpret_cast<LPARAM>(&search));
    return search.box;
}

// Posted, as a real click's messages are: a dialog's modal loop may drop a message that was
// posted while a sent click was being handled (the Exit button's WM_CLOSE, for one), and a
// sent click on a button that opens a modal window would wait for it to close.
void Click(HWND dialog, int control)
{
    // Dialogs take clicks only while active.
    SetForegroundWindow(dialog);
    PostMessageW(GetDlgItem(dialog, control), BM_CLICK, 0, 0);
}

}  // namespace

StatusDialogDriver::StatusDialogDriver(HWND controlWindow)
    : control(controlWindow), dialog(0), opened(false)
{
}

StatusDialogDriver::~StatusDialogDriver()
{
    if (opened && IsWindow(dialog)) {
        PostMessageW(dialog, WM_CLOSE, 0, 0);
        WaitUntilGone(dialog, AppearLimitMs);
    }
}

bool StatusDialogDriver::Open()
{
    dialog = FindWindowW(DialogClassName, StatusDialogTitle);
    if (dialog != 0)
        return WaitForDialog(StatusDialogTitle, AppearLimitMs) == dialog;
    if (!PostMessageW(control, ControlMessageTray, 0, TrayLeftButtonDown))
        return false;
    dialog = WaitForDialog(StatusDialogTitle, AppearLimitMs);
    opened = dialog != 0;
    return opened;
}

bool StatusDialogDriver::ReadText(int controlId, wchar_t* text, int size) const
{
    HWND item = GetDlgItem(dialog, controlId);
    if (item == 0 || size <= 0)
        return false;
    text[0] = L'\0';
    GetWindowTextW(item, text, size);
    return true;
}

bool StatusDialogDriver::ReadCheck(int controlId, bool* checked) const
{
    HWND item = GetDlgItem(dialog, controlId);
    if (item == 0)
        return false;
    *checked = SendMessageW(item, BM_GETCHECK, 0, 0) != 0;
    return true;
}

bool StatusDialogDriver::SetCheck(int controlId, bool checked) const
{
    bool now = false;
    if (!ReadCheck(controlId, &now))
        return false;
    if (now != checked)
        Click(dialog, controlId);
    DWORD start = GetTickCount();
    while (ReadCheck(controlId, &now) && now != checked) {
        if (Elapsed(start, AppearLimitMs))
            return false;
        Sleep(PollMs);
    }
    return now == checked;
}

bool StatusDialogDriver::ClickAndWaitForClose(int controlId)
{
    if (GetDlgItem(dialog, controlId) == 0)
        return false;
    Click(dialog, controlId);
    bool gone = WaitUntilGone(dialog, AppearLimitMs);
    if (gone)
        opened = false;
    return gone;
}

StatusDialogDriver::PasswordOutcome StatusDialogDriver::ChangePassword(const wchar_t* first,
                                                                       const wchar_t* second,
                                                                       wchar_t* box, int size,
                                                                       bool viewOnly)
{
    if (size > 0)
        box[0] = L'\0';
    Click(dialog, IDC_CHANGE_PASSWORD);
    HWND passwordDialog = WaitForDialog(PasswordDialogTitle, AppearLimitMs);
    if (passwordDialog == 0)
        return PasswordNoDialog;
    if (viewOnly) {
        // The page change fills the edits with what is stored: the texts go in after it.
        Click(passwordDialog, IDC_PASSWORD_VIEW_ONLY);
        DWORD start = GetTickCount();
        while (SendDlgItemMessageW(passwordDialog, IDC_PASSWORD_VIEW_ONLY, BM_GETCHECK, 0, 0) == 0) {
            if (Elapsed(start, AppearLimitMs))
                return PasswordNoDialog;
            Sleep(PollMs);
        }
        // The page is filled in the same command that checked the box; one more round trip
        // makes sure it has run.
        SendMessageW(passwordDialog, WM_NULL, 0, 0);
    }
    SetDlgItemTextW(passwordDialog, IDC_PASSWORD_1, first);
    SetDlgItemTextW(passwordDialog, IDC_PASSWORD_2, second);
    Click(passwordDialog, IDC_PASSWORD_OK);

    // Either the dialog ends, after a box when the password was disabled or the store failed,
    // or its box says the two differ and it stays open.
    DWORD start = GetTickCount();
    while (IsWindow(passwordDialog)) {
        HWND shown = OwnedBox(passwordDialog);
        if (shown != 0) {
            if (size > 0)
                GetWindowTextW(GetDlgItem(shown, MessageBoxTextControl), box, size);
            Click(shown, IDOK);
            WaitUntilGone(shown, AppearLimitMs);
            if (WaitUntilGone(passwordDialog, SettleMs))
                return first[0] == L'\0' ? PasswordDisabled : PasswordStoreFailed;
            Click(passwordDialog, IDC_CLOSE_COMMAND);
            return WaitUntilGone(passwordDialog, AppearLimitMs) ? PasswordsDiffer : PasswordNoDialog;
        }
        if (Elapsed(start, AppearLimitMs))
            return PasswordNoDialog;
        Sleep(PollMs);
    }
    return PasswordStored;
}
