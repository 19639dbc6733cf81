#include "platform/ProcessInfo.h"

#include <errno.h>
#include <unistd.h>

bool GetModulePath(wchar_t* buffer, uint32 size)
{
    if (size == 0)
        return false;
    buffer[0] = L'\0';
    char path[4096];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return false;
    // Widened byte by byte: the path only serves as a caption.
    uint32 n = 0;
    for (; n < static_cast<uint32>(length) && n + 1 < size; ++n)
        buffer[n] = static_cast<wchar_t>(static_cast<unsigned char>(path[n]));
    buffer[n] = L'\0';
    return true;
}

uint32 LastErrorCode()
{
    return static_cast<uint32>(errno);
}
