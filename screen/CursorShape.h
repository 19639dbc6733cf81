#ifndef VTS_SCREEN_CURSORSHAPE_H
#define VTS_SCREEN_CURSORSHAPE_H

#include "platform/Cursor.h"
#include "platform/Types.h"

// A pointer shape as viewers draw it: up to CursorMaxSide pixels a side, each 0xAARRGGBB with
// straight (not premultiplied) alpha, and the hotspot. 0 x 0 is "no pointer".
struct CursorShape {
    int32 width;
    int32 height;
    int32 hotX;
    int32 hotY;
    uint32 pixels[CursorMaxSide * CursorMaxSide];
};

// What is shown where the system shows no cursor (-p).
enum CursorStyle { CursorStyleDot, CursorStyleArrow, CursorStyleNone };

void MakeDefaultCursor(CursorStyle style, CursorShape* out);

// The shape the bitmaps stand for. Monochrome: AND 1 XOR 0 is transparent, AND 0 gives the
// XOR bit as black or white; AND 1 XOR 1 (the screen inverted, which a viewer cannot draw)
// shows black. Colour without alpha: the colour where AND is 0; where AND is 1, transparent
// over a black colour pixel and black otherwise (inverted again). The hotspot is kept inside.
void CursorFromBitmaps(const CursorBitmaps& bitmaps, CursorShape* out);

bool SameCursorShape(const CursorShape& a, const CursorShape& b);

#endif
