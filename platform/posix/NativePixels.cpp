#include "platform/posix/NativePixels.h"

#include "platform/posix/NearestColour.h"

#include <cstring>

namespace {

uint32 ColourOf(const RgbQuad& q)
{
    return (uint32(q.red) << 16) | (uint32(q.green) << 8) | q.blue;
}

void SetQuad(RgbQuad* q, int32 r, int32 g, int32 b)
{
    q->red = static_cast<uint8>(r);
    q->green = static_cast<uint8>(g);
    q->blue = static_cast<uint8>(b);
    q->reserved = 0;
}

}  // namespace

bool IsSupportedScreenDepth(int32 depth)
{
    return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16 || depth == 24 ||
           depth == 32;
}

bool IsPaletteDepth(int32 depth)
{
    return depth == 1 || depth == 2 || depth == 4 || depth == 8;
}

int32 NativeRowBytes(int32 width, int32 depth)
{
    return (width * depth + 7) / 8;
}

int32 NativePaletteSize(int32 depth)
{
    return IsPaletteDepth(depth) ? 1 << depth : 0;
}

void StandardPalette(RgbQuad out[256])
{
    int32 n = 0;
    for (int32 r = 0; r < 6; ++r)
        for (int32 g = 0; g < 6; ++g)
            for (int32 b = 0; b < 6; ++b)
                SetQuad(&out[n++], r * 51, g * 51, b * 51);
    for (int32 i = 1; n < 256; ++i) {
        const int32 level = (i * 255 + 20) / 41;
        SetQuad(&out[n++], level, level, level);
    }
}

void DefaultPalette(int32 depth, RgbQuad out[256])
{
    std::memset(out, 0, 256 * sizeof(RgbQuad));
    if (depth == 8) {
        StandardPalette(out);
        return;
    }
    const int32 size = NativePaletteSize(depth);
    for (int32 i = 0; i < size; ++i) {
        const int32 level = i * 255 / (size - 1);
        SetQuad(&out[i], level, level, level);
    }
}

uint32 NativeIndexAt(const uint8* row, int32 depth, int32 x)
{
    if (depth == 8)
        return row[x];
    const int32 bit = x * depth;
    const int32 shift = 8 - depth - (bit & 7);
    return (row[bit >> 3] >> shift) & ((1u << depth) - 1);
}

void DecodeNativeRow(const uint8* row, int32 depth, const RgbQuad* palette, int32 x, int32 w,
                     uint32* colours)
{
    switch (depth) {
    case 32:
        for (int32 i = 0; i < w; ++i) {
            const uint8* p = row + (x + i) * 4;
            colours[i] = (uint32(p[2]) << 16) | (uint32(p[1]) << 8) | p[0];
        }
        break;
    case 24:
        for (int32 i = 0; i < w; ++i) {
            const uint8* p = row + (x + i) * 3;
            colours[i] = (uint32(p[2]) << 16) | (uint32(p[1]) << 8) | p[0];
        }
        break;
    case 16:
        for (int32 i = 0; i < w; ++i) {
            const uint8* p = row + (x + i) * 2;
            const uint32 v = p[0] | (uint32(p[1]) << 8);
            const uint32 r = v >> 11, g = (v >> 5) & 0x3F, b = v & 0x1F;
            colours[i] = (((r << 3) | (r >> 2)) << 16) | (((g << 2) | (g >> 4)) << 8) |
                         ((b << 3) | (b >> 2));
        }
        break;
    default:
        for (int32 i = 0; i < w; ++i)
            colours[i] = ColourOf(palette[NativeIndexAt(row, depth, x + i)]);
        break;
    }
}

void EncodeNativeRow(const uint32* colours, int32 width, int32 depth, NearestColour* nearest,
                     uint8* row)
{
    switch (depth) {
    case 32:
        for (int32 i = 0; i < width; ++i) {
            const uint32 c = colours[i] & 0x00FFFFFF;
            row[i * 4] = static_cast<uint8>(c);
            row[i * 4 + 1] = static_cast<uint8>(c >> 8);
            row[i * 4 + 2] = static_cast<uint8>(c >> 16);
            row[i * 4 + 3] = 0;
        }
        break;
    case 24:
        for (int32 i = 0; i < width; ++i) {
            row[i * 3] = static_cast<uint8>(colours[i]);
            row[i * 3 + 1] = static_cast<uint8>(colours[i] >> 8);
            row[i * 3 + 2] = static_cast<uint8>(colours[i] >> 16);
        }
        break;
    case 16:
        for (int32 i = 0; i < width; ++i) {
            const uint32 c = colours[i];
            const uint32 v = ((c >> 8) & 0xF800) | ((c >> 5) & 0x07E0) | ((c >> 3) & 0x001F);
            row[i * 2] = static_cast<uint8>(v);
            row[i * 2 + 1] = static_cast<uint8>(v >> 8);
        }
        break;
    case 8:
        for (int32 i = 0; i < width; ++i)
            row[i] = nearest->Find(colours[i]);
        break;
    default:
        std::memset(row, 0, NativeRowBytes(width, depth));
        for (int32 i = 0; i < width; ++i) {
            const int32 bit = i * depth;
            const uint32 index = nearest->Find(colours[i]) & ((1u << depth) - 1);
            row[bit >> 3] = static_cast<uint8>(row[bit >> 3] | (index << (8 - depth - (bit & 7))));
        }
        break;
    }
}
