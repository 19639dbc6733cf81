#include "platform/MessageBox.h"

#include <windows.h>

void ShowMessageBox(const wchar_t* caption, const wchar_t* text, MessageBoxKind kind)
{
    if (kind == MessageBoxInformation)
        MessageBoxW(NULL, text, caption, MB_OK | MB_ICONINFORMATION | MB_TOPMOST);
    else
        MessageBoxW(GetActiveWindow(), text, caption, MB_OK);
}
