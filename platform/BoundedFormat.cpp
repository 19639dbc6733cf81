#include "platform/BoundedFormat.h"

bool FormatBounded(char* buffer, uint32 size, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const bool whole = FormatBoundedList(buffer, size, format, arguments);
    va_end(arguments);
    return whole;
}

bool FormatBoundedWide(wchar_t* buffer, uint32 size, const wchar_t* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const bool whole = FormatBoundedWideList(buffer, size, format, arguments);
    va_end(arguments);
    return whole;
}
