#include "platform/LogSink.h"

#include "platform/win32/Target.h"

#include <new>
#include <string.h>
#include <windows.h>

struct LogSinkTag {
    HANDLE file;
    bool owned;  // false for the standard error handle
};

LogSink LogSinkOpen(const char* where)
{
    HANDLE file = INVALID_HANDLE_VALUE;
    bool owned = true;
    if (strcmp(where, "stderr") == 0) {
#if VTS_WIN32_DESKTOP
        file = GetStdHandle(STD_ERROR_HANDLE);
        owned = false;
#endif
    } else {
        wchar_t path[MAX_PATH];
        if (MultiByteToWideChar(CP_ACP, 0, where, -1, path, MAX_PATH) != 0) {
            file = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, 0, OPEN_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, 0);
        }
    }
    if (file == INVALID_HANDLE_VALUE || file == 0) {
        return 0;
    }
    LogSink sink = new (std::nothrow) LogSinkTag;
    if (sink == 0) {
        if (owned) {
            CloseHandle(file);
        }
        return 0;
    }
    sink->file = file;
    sink->owned = owned;
    return sink;
}

void LogSinkWrite(LogSink sink, const char* text, int32 length)
{
    if (sink->owned) {
        // Appending: another writer may have extended the file meanwhile.
        SetFilePointer(sink->file, 0, 0, FILE_END);
    }
    DWORD written = 0;
    WriteFile(sink->file, text, static_cast<DWORD>(length), &written, 0);
}

void LogSinkClose(LogSink sink)
{
    if (sink->owned) {
        CloseHandle(sink->file);
    }
    delete sink;
}
