#include "platform/BoundedFormat.h"

#include <stdio.h>
#include <wchar.h>

// The device's C runtime has only the counted _vsnprintf and _vsnwprintf: they return -1 when
// the text does not fit and then leave the buffer unterminated, and a text of exactly the
// count fits without its terminator. Counting one less and terminating the last place covers
// both.
bool FormatBoundedList(char* buffer, uint32 size, const char* format, va_list arguments)
{
    if (size == 0)
        return false;
    const int written = _vsnprintf(buffer, size - 1, format, arguments);
    buffer[size - 1] = '\0';
    return written >= 0;
}

bool FormatBoundedWideList(wchar_t* buffer, uint32 size, const wchar_t* format,
                           va_list arguments)
{
    if (size == 0)
        return false;
    const int written = _vsnwprintf(buffer, size - 1, format, arguments);
    buffer[size - 1] = L'\0';
    return written >= 0;
}
