#include "platform/ProcessInfo.h"

#include <windows.h>

bool GetModulePath(wchar_t* buffer, uint32 size)
{
    if (size == 0)
        return false;
    DWORD length = GetModuleFileNameW(NULL, buffer, size);
    if (length == 0) {
        buffer[0] = L'\0';
        return false;
    }
    // Older systems do not terminate a path that fills the buffer.
    buffer[length < size ? length : size - 1] = L'\0';
    return true;
}

uint32 LastErrorCode()
{
    return GetLastError();
}
