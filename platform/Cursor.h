#ifndef VTS_PLATFORM_CURSOR_H
#define VTS_PLATFORM_CURSOR_H

#include "platform/Types.h"

// The system's current mouse cursor as its bitmaps give it: an AND mask and either an XOR
// mask (monochrome cursor) or a colour image. The core turns them into a cursor shape.

enum {
    CursorMaxSide = 64,
    CursorMaskRowBytes = CursorMaxSide / 8
};

struct CursorBitmaps {
    int32 width;   // 1 .. CursorMaxSide
    int32 height;  // 1 .. CursorMaxSide
    int32 hotX;
    int32 hotY;
    // Top row first, CursorMaskRowBytes a row, most significant bit leftmost.
    uint8 andMask[CursorMaskRowBytes * CursorMaxSide];
    uint8 xorMask[CursorMaskRowBytes * CursorMaxSide];  // when !hasColour
    bool hasColour;
    // When hasColour: 0xAARRGGBB, top row first, width a row; hasAlpha when the image carries
    // its own alpha (else the alpha bytes are not significant).
    bool hasAlpha;
    uint32 colour[CursorMaxSide * CursorMaxSide];
};

// The cursor the system shows now, as an opaque token that stays the same while the shape
// does; null when the system shows none. Any thread.
const void* CurrentCursor();
// The bitmaps of a cursor CurrentCursor returned. False when they cannot be read (the
// cursor is then treated as none); a larger cursor is cut to CursorMaxSide.
bool ReadCursorBitmaps(const void* cursor, CursorBitmaps* out);

#endif
