#include "platform/Cursor.h"

#include <cstdlib>
#include <cstring>

#include "platform/posix/HostScreen.h"

// The virtual screen has a pointer of its own, a monochrome crosshair with a white outline,
// so that the host runs the same mask path as a device cursor; a file: screen shows none.

namespace {

const int32 CrossSide = 15;
const int32 CrossCentre = 7;
int32 CrossToken;

bool OnCrossArm(int32 x, int32 y, int32 halfWidth)
{
    const int32 dx = x - CrossCentre;
    const int32 dy = y - CrossCentre;
    return (dx >= -halfWidth && dx <= halfWidth) || (dy >= -halfWidth && dy <= halfWidth);
}

}  // namespace

const void* CurrentCursor()
{
    HostScreenSetting setting;
    ParseHostScreenSetting(std::getenv("VTS_SCREEN"), &setting);
    return setting.kind == HostScreenVirtual ? &CrossToken : 0;
}

bool ReadCursorBitmaps(const void* cursor, CursorBitmaps* out)
{
    if (cursor != &CrossToken)
        return false;
    out->width = CrossSide;
    out->height = CrossSide;
    out->hotX = CrossCentre;
    out->hotY = CrossCentre;
    out->hasColour = false;
    out->hasAlpha = false;
    std::memset(out->andMask, 0xFF, sizeof out->andMask);
    std::memset(out->xorMask, 0, sizeof out->xorMask);
    for (int32 y = 0; y < CrossSide; ++y) {
        for (int32 x = 0; x < CrossSide; ++x) {
            const uint8 bit = static_cast<uint8>(0x80 >> (x % 8));
            uint8* andByte = &out->andMask[y * CursorMaskRowBytes + x / 8];
            uint8* xorByte = &out->xorMask[y * CursorMaskRowBytes + x / 8];
            if (OnCrossArm(x, y, 0)) {
                *andByte = static_cast<uint8>(*andByte & ~bit);  // black line
            } else if (OnCrossArm(x, y, 1)) {
                *andByte = static_cast<uint8>(*andByte & ~bit);  // white outline
                *xorByte = static_cast<uint8>(*xorByte | bit);
            }
        }
    }
    return true;
}
