#include "screen/Fixed8BitFormat.h"

const PixelFormat Fixed8BitFormat = {8, 8, 0, 1, 7, 7, 3, 0, 3, 6, {0, 0, 0}};

namespace {

inline uint16 ToFullRange(uint32 c, uint32 max)
{
    return static_cast<uint16>((c * 255 + max / 2) / max);
}

}  // namespace

void GetFixed8BitColourMap(ColourMapEntry* entries)
{
    const PixelFormat& f = Fixed8BitFormat;
    for (uint32 i = 0; i < Fixed8BitColourCount; ++i) {
        entries[i].red = ToFullRange((i >> f.redShift) & f.redMax, f.redMax);
        entries[i].green = ToFullRange((i >> f.greenShift) & f.greenMax, f.greenMax);
        entries[i].blue = ToFullRange((i >> f.blueShift) & f.blueMax, f.blueMax);
    }
}
