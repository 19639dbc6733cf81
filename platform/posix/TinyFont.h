#ifndef VTS_PLATFORM_POSIX_TINYFONT_H
#define VTS_PLATFORM_POSIX_TINYFONT_H

#include "platform/Types.h"

// A 5 x 7 bitmap font for the printable ASCII characters, for the virtual screen's texts.
enum { TinyFontWidth = 5, TinyFontHeight = 7 };

// Seven rows, top first; bit 4 of a row is the leftmost column. Characters outside
// 0x20..0x7E give the glyph of "?".
const uint8* TinyFontGlyph(char c);

#endif
