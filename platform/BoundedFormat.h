#ifndef VTS_PLATFORM_BOUNDEDFORMAT_H
#define VTS_PLATFORM_BOUNDEDFORMAT_H

#include <stdarg.h>

#include "platform/Types.h"

// printf-style formatting into a fixed buffer, alike on both builds: the text is cut short
// where it does not fit and always ends in a terminator inside the buffer (none of it when
// size is 0). Returns true when the whole text fit. Formats use what both C runtimes know
// (%d, %u, %x, %s; %ls for a wide string in either kind of format).
bool FormatBounded(char* buffer, uint32 size, const char* format, ...);
bool FormatBoundedList(char* buffer, uint32 size, const char* format, va_list arguments);
bool FormatBoundedWide(wchar_t* buffer, uint32 size, const wchar_t* format, ...);
bool FormatBoundedWideList(wchar_t* buffer, uint32 size, const wchar_t* format,
                           va_list arguments);

#endif
