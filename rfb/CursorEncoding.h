#ifndef VTS_RFB_CURSORENCODING_H
#define VTS_RFB_CURSORENCODING_H

#include "platform/Types.h"
#include "screen/CursorShape.h"
#include "screen/PixelFormat.h"

struct ColourMapEntry;

// The pointer shape as the three cursor pseudo-rectangles carry it, header included (x, y =
// the hotspot). Each writes into out, which must hold CursorRectMaxBytes, and returns the
// number of bytes written.

enum {
    CursorRectMaxBytes = 12 + 4 * CursorMaxSide * CursorMaxSide + CursorMaskRowBytes * CursorMaxSide
};

// Pixels in the viewer's format, then the mask of visible pixels (alpha of half or more).
// A colour-map format takes the nearest of map's 256 entries (null: index 0 black, 255 white).
uint32 WriteRichCursor(const CursorShape& shape, const PixelFormat& format,
                       const ColourMapEntry* map, uint8* out);
// Two colours (white, black), a bitmap choosing white for light pixels, and the mask.
uint32 WriteXCursor(const CursorShape& shape, uint8* out);
// Raw RGBA with premultiplied alpha.
uint32 WriteAlphaCursor(const CursorShape& shape, uint8* out);

#endif
