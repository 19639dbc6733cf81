#include "screen/CursorShape.h"

#include <cstring>

namespace {

const uint32 Opaque = 0xFF000000u;
const uint32 Black = Opaque;
const uint32 White = 0xFFFFFFFFu;
const uint32 Clear = 0;

// Rows of the default arrow: '#' black outline, '.' white fill, ' ' clear.
const char* const ArrowRows[] = {
    "#          ",
    "##         ",
    "#.#        ",
    "#..#       ",
    "#...#      ",
    "#....#     ",
    "#.....#    ",
    "#......#   ",
    "#.......#  ",
    "#........# ",
    "#.....#####",
    "#..#..#    ",
    "#.# #..#   ",
    "##  #..#   ",
    "#    #..#  ",
    "     #..#  ",
    "      ##   ",
};

// A white disc with a black ring, so that it shows on any background.
const char* const DotRows[] = {
    "  ###  ",
    " #...# ",
    "#.....#",
    "#.....#",
    "#.....#",
    " #...# ",
    "  ###  ",
};

void FromRows(const char* const* rows, int32 count, int32 hotX, int32 hotY, CursorShape* out)
{
    out->width = static_cast<int32>(std::strlen(rows[0]));
    out->height = count;
    out->hotX = hotX;
    out->hotY = hotY;
    for (int32 y = 0; y < count; ++y)
        for (int32 x = 0; x < out->width; ++x) {
            const char c = rows[y][x];
            out->pixels[y * out->width + x] = c == '#' ? Black : c == '.' ? White : Clear;
        }
}

bool MaskBit(const uint8* mask, int32 x, int32 y)
{
    return (mask[y * CursorMaskRowBytes + x / 8] & (0x80 >> (x % 8))) != 0;
}

int32 Inside(int32 value, int32 size)
{
    return value < 0 ? 0 : value >= size ? size - 1 : value;
}

}  // namespace

void MakeDefaultCursor(CursorStyle style, CursorShape* out)
{
    switch (style) {
    case CursorStyleArrow:
        FromRows(ArrowRows, sizeof ArrowRows / sizeof ArrowRows[0], 0, 0, out);
        break;
    case CursorStyleDot:
        FromRows(DotRows, sizeof DotRows / sizeof DotRows[0], 3, 3, out);
        break;
    case CursorStyleNone:
        out->width = out->height = out->hotX = out->hotY = 0;
        break;
    }
}

void CursorFromBitmaps(const CursorBitmaps& bitmaps, CursorShape* out)
{
    const int32 width = bitmaps.width < CursorMaxSide ? bitmaps.width : CursorMaxSide;
    const int32 height = bitmaps.height < CursorMaxSide ? bitmaps.height : CursorMaxSide;
    if (width <= 0 || height <= 0) {
        out->width = out->height = out->hotX = out->hotY = 0;
        return;
    }
    out->width = width;
    out->height = height;
    out->hotX = Inside(bitmaps.hotX, width);
    out->hotY = Inside(bitmaps.hotY, height);
    for (int32 y = 0; y < height; ++y) {
        for (int32 x = 0; x < width; ++x) {
            const bool andBit = MaskBit(bitmaps.andMask, x, y);
            uint32 pixel;
            if (!bitmaps.hasColour) {
                const bool xorBit = MaskBit(bitmaps.xorMask, x, y);
                pixel = andBit ? (xorBit ? Black : Clear) : (xorBit ? White : Black);
            } else {
                const uint32 colour = bitmaps.colour[y * bitmaps.width + x];
                if (bitmaps.hasAlpha)
                    pixel = andBit && (colour >> 24) == 0 ? Clear : colour;
                else if (!andBit)
                    pixel = Opaque | (colour & 0x00FFFFFFu);
                else
                    pixel = (colour & 0x00FFFFFFu) == 0 ? Clear : Black;
            }
            out->pixels[y * width + x] = pixel;
        }
    }
}

bool SameCursorShape(const CursorShape& a, const CursorShape& b)
{
    if (a.width != b.width || a.height != b.height || a.hotX != b.hotX || a.hotY != b.hotY)
        return false;
    return std::memcmp(a.pixels, b.pixels, sizeof(uint32) * a.width * a.height) == 0;
}
