#include "ui/win32/TrayIcon.h"

#include <shellapi.h>

#include <cstring>

#include "auth/ErrorBox.h"
#include "platform/win32/Target.h"
#include "ui/win32/Resource.h"

namespace {

// The device's record is the original one; the desktop's has grown, but its first 152 bytes
// are the original layout and its shell accepts that size.
#if VTS_WIN32_DESKTOP
typedef char RecordSizeMatches[NOTIFYICONDATAW_V1_SIZE == TrayIcon::RecordSize ? 1 : -1];
#else
typedef char RecordSizeMatches[sizeof(NOTIFYICONDATA) == TrayIcon::RecordSize ? 1 : -1];
#endif

const wchar_t Tip[] = L"Vistelo Server";

void Describe(NOTIFYICONDATA* record, HWND window)
{
    std::memset(record, 0, sizeof *record);
    record->cbSize = TrayIcon::RecordSize;
    record->hWnd = window;
    record->uID = TrayIcon::Identifier;
}

}  // namespace

// The generic shell names: with UNICODE they are the wide-character functions on the desktop,
// and the device's shell has only wide-character forms under these names.
void TrayIcon::Show(HWND window, HINSTANCE instance, bool added)
{
    NOTIFYICONDATA record;
    Describe(&record, window);
    record.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    record.uCallbackMessage = CallbackMessage;
    record.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(IDI_TRAY_ICON));
    if (record.hIcon == 0)
        ShowErrorBox(L"failed to load systray icon");
    int i = 0;
    for (; i < TipLimit - 1 && Tip[i] != L'\0'; ++i)
        record.szTip[i] = Tip[i];
    record.szTip[i] = L'\0';
    Shell_NotifyIcon(added ? NIM_MODIFY : NIM_ADD, &record);
}

void TrayIcon::Remove(HWND window)
{
    NOTIFYICONDATA record;
    Describe(&record, window);
    Shell_NotifyIcon(NIM_DELETE, &record);
}
