#include "auth/ErrorBox.h"

#include "platform/BoundedFormat.h"
#include "platform/MessageBox.h"
#include "platform/ProcessInfo.h"

void FormatErrorText(const wchar_t* message, uint32 code, wchar_t* text, uint32 size)
{
    if (size == 0)
        return;
    text[0] = L'\0';
    // A message too long for the box is cut at its end.
    FormatBoundedWide(text, size, L"%ls - 0x%08X", message, code);
}

void ShowErrorBox(const wchar_t* message)
{
    // The code is taken before the module path: fetching the path may itself set it.
    uint32 code = LastErrorCode();
    wchar_t caption[128];
    GetModulePath(caption, 128);
    wchar_t text[512];
    FormatErrorText(message, code, text, 512);
    ShowMessageBox(caption, text, MessageBoxError);
}
