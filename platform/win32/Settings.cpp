#include "platform/Settings.h"

#include "platform/win32/Target.h"

#include <windows.h>

#if VTS_WIN32_DESKTOP

namespace {

const int32 MaxSetting = 1024;

}  // namespace

bool GetSetting(const char* name, char* out, int32 size)
{
    if (size <= 0) {
        return false;
    }
    wchar_t wideName[64];
    if (MultiByteToWideChar(CP_ACP, 0, name, -1, wideName, 64) == 0) {
        return false;
    }
    wchar_t value[MaxSetting];
    DWORD length = GetEnvironmentVariableW(wideName, value, MaxSetting);
    if (length == 0 || length >= static_cast<DWORD>(MaxSetting)) {
        return false;
    }
    return WideCharToMultiByte(CP_ACP, 0, value, -1, out, size, 0, 0) != 0;
}

#else

// The device has no environment variables.
bool GetSetting(const char*, char*, int32)
{
    return false;
}

#endif
