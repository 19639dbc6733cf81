#include "platform/BoundedFormat.h"

#include <stdio.h>
#include <wchar.h>

bool FormatBoundedList(char* buffer, uint32 size, const char* format, va_list arguments)
{
    if (size == 0)
        return false;
    const int written = vsnprintf(buffer, size, format, arguments);
    buffer[size - 1] = '\0';
    return written >= 0 && static_cast<uint32>(written) < size;
}

bool FormatBoundedWideList(wchar_t* buffer, uint32 size, const wchar_t* format,
                           va_list arguments)
{
    if (size == 0)
        return false;
    // vswprintf gives -1 for a text that does not fit, without saying how much it wrote.
    buffer[0] = L'\0';
    const int written = vswprintf(buffer, size, format, arguments);
    buffer[size - 1] = L'\0';
    return written >= 0;
}
