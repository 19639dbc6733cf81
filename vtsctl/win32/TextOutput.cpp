#include "vtsctl/win32/TextOutput.h"

#include <windows.h>

#include <cstdio>

#include "platform/MessageBox.h"
#include "platform/win32/Target.h"

#if !VTS_WIN32_DESKTOP
// The device kernel's own: the device a standard stream is bound to, none without the
// console and standard I/O components.
extern "C" BOOL GetStdioPathW(DWORD id, PWSTR path, PDWORD length);
#endif

namespace {

// Room for the whole usage text with space to grow.
const int CollectedSize = 4096;

wchar_t collected[CollectedSize];
int collectedLength = 0;
bool collectedError = false;

void Collect(StandardStream stream, const wchar_t* text)
{
    if (stream == StandardError)
        collectedError = true;
    // What does not fit is left out: a box shows only so much anyway.
    for (; *text != L'\0' && collectedLength < CollectedSize - 1; ++text)
        collected[collectedLength++] = *text;
    collected[collectedLength] = L'\0';
}

}  // namespace

bool HasStandardStream(StandardStream stream)
{
#if VTS_WIN32_DESKTOP
    const DWORD ids[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    HANDLE handle = GetStdHandle(ids[stream]);
    return handle != 0 && handle != INVALID_HANDLE_VALUE;
#else
    wchar_t path[MAX_PATH];
    DWORD length = MAX_PATH;
    return GetStdioPathW(static_cast<DWORD>(stream), path, &length) && path[0] != L'\0';
#endif
}

void WriteText(StandardStream stream, const char* text)
{
    if (HasStandardStream(stream)) {
        std::FILE* file = stream == StandardError ? stderr : stdout;
        std::fputs(text, file);
        std::fflush(file);
        return;
    }
    wchar_t wide[CollectedSize];
    if (MultiByteToWideChar(CP_ACP, 0, text, -1, wide, CollectedSize) == 0)
        wide[0] = L'\0';
    wide[CollectedSize - 1] = L'\0';
    Collect(stream, wide);
}

void WriteWideText(StandardStream stream, const wchar_t* text)
{
    if (!HasStandardStream(stream)) {
        Collect(stream, text);
        return;
    }
    char narrow[4 * CollectedSize];
    if (WideCharToMultiByte(CP_ACP, 0, text, -1, narrow, sizeof narrow, 0, 0) == 0)
        narrow[0] = '\0';
    narrow[sizeof narrow - 1] = '\0';
    WriteText(stream, narrow);
}

void ShowCollectedText()
{
    if (collectedLength == 0)
        return;
    ShowMessageBox(L"vtsctl", collected,
                   collectedError ? MessageBoxError : MessageBoxInformation);
    collectedLength = 0;
    collectedError = false;
}
