#ifndef VTS_SCREEN_HEXTILEENCODER_H
#define VTS_SCREEN_HEXTILEENCODER_H

#include "screen/RawEncoder.h"

// RFB encoding 5: 16 x 16 tiles, each translated into the viewer's format and then sent as a
// solid background, as subrectangles over a background, or raw. Background and foreground carry
// from tile to tile within one rectangle only. A tile whose subrectangle form would be larger
// than its raw form goes raw, so a rectangle never exceeds RequiredBufferSize.
// Ownership and threads as Encoder.
class HextileEncoder : public RawEncoder {
public:
    HextileEncoder();
    virtual ~HextileEncoder();

    virtual void Init();
    // The raw size plus one byte per tile, counted as (width / 16 + 1) x (height / 16 + 1).
    virtual int32 RequiredBufferSize(int32 width, int32 height);
    virtual int32 EncodeRect(const uint8* source, uint8* destination, const Rect& rect);

    // The tiles of the rectangle (x, y, width, height) for 8-, 16- and 32-bit viewer pixels;
    // return the bytes written.
    virtual int32 EncodeTiles8(const uint8* source, uint8* destination, int32 x, int32 y,
                               int32 width, int32 height);
    virtual int32 EncodeTiles16(const uint8* source, uint8* destination, int32 x, int32 y,
                                int32 width, int32 height);
    virtual int32 EncodeTiles32(const uint8* source, uint8* destination, int32 x, int32 y,
                                int32 width, int32 height);
};

// Subencoding bits of a Hextile tile.
enum {
    HextileRaw = 1,
    HextileBackgroundSpecified = 2,
    HextileForegroundSpecified = 4,
    HextileAnySubrects = 8,
    HextileSubrectsColoured = 16
};

#endif
