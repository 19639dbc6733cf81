#include "platform/posix/RowConverter.h"

#include "platform/posix/NativePixels.h"
#include "platform/posix/NearestColour.h"

#include <cstring>
#include <new>

namespace {

void MaskField(uint32 mask, int32* shift, int32* width)
{
    *shift = 0;
    *width = 0;
    if (mask == 0)
        return;
    while ((mask & 1) == 0) {
        mask >>= 1;
        ++*shift;
    }
    while (mask & 1) {
        mask >>= 1;
        ++*width;
    }
}

bool Masks(const DibLayout& dib, uint32 r, uint32 g, uint32 b)
{
    return dib.masks[0] == r && dib.masks[1] == g && dib.masks[2] == b;
}

uint32 ColourOf(const RgbQuad& q)
{
    return (uint32(q.red) << 16) | (uint32(q.green) << 8) | q.blue;
}

}  // namespace

RowConverter::RowConverter()
    : path(Generic), nativeDepth(0), colours(0), capacity(0)
{
    std::memset(palette, 0, sizeof(palette));
    std::memset(&dib, 0, sizeof(dib));
    std::memset(shifts, 0, sizeof(shifts));
    std::memset(widths, 0, sizeof(widths));
    std::memset(indexMap, 0, sizeof(indexMap));
}

RowConverter::~RowConverter()
{
    delete[] colours;
}

bool RowConverter::Prepare(int32 depth, const RgbQuad* screenPalette, const DibLayout& layout,
                           int32 width)
{
    nativeDepth = depth;
    dib = layout;
    std::memcpy(palette, screenPalette, sizeof(palette));
    for (int32 i = 0; i < 3; ++i)
        MaskField(dib.masks[i], &shifts[i], &widths[i]);

    if (dib.bitsPerPixel == 8 && IsPaletteDepth(depth)) {
        path = IndexMap;
        const int32 size = NativePaletteSize(depth);
        // An index whose entry holds the same colour in both stays as it is, so a DIB made
        // from the screen's own palette receives the screen's indexes unchanged.
        for (int32 i = 0; i < size; ++i) {
            const uint32 colour = ColourOf(palette[i]);
            if (i < dib.nearest->Count() && ColourOf(dib.nearest->Entry(i)) == colour)
                indexMap[i] = static_cast<uint8>(i);
            else
                indexMap[i] = dib.nearest->Find(colour);
        }
        return true;
    }
    if (depth == 24 && dib.bitsPerPixel == 24)
        path = Copy;
    else if (depth == 32 && dib.bitsPerPixel == 32 && Masks(dib, 0xFF0000, 0xFF00, 0xFF))
        path = CopyXrgb;
    else if (depth == 16 && dib.bitsPerPixel == 16 && Masks(dib, 0xF800, 0x07E0, 0x001F))
        path = Copy;
    else if (depth == 16 && dib.bitsPerPixel == 16 && Masks(dib, 0x7C00, 0x03E0, 0x001F))
        path = Rgb565To555;
    else
        path = Generic;

    if (path == Generic && capacity < width) {
        delete[] colours;
        colours = new (std::nothrow) uint32[width];
        capacity = colours != 0 ? width : 0;
        if (colours == 0)
            return false;
    }
    return true;
}

void RowConverter::Convert(const uint8* nativeRow, int32 x, int32 w, uint8* dibRow)
{
    const int32 dibBytes = dib.bitsPerPixel / 8;
    uint8* out = dibRow + x * dibBytes;
    switch (path) {
    case Copy:
        std::memcpy(out, nativeRow + x * dibBytes, w * dibBytes);
        break;
    case CopyXrgb: {
        // The unused byte of a screen pixel may hold anything; a DIB pixel's is zero. Both are
        // little-endian, so the unused byte is each pixel's last. Blocks of a fixed size, which
        // the compiler turns into vector operations.
        const uint8* in = nativeRow + x * 4;
        enum { Block = 16 };
        int32 i = 0;
        for (; i + Block <= w; i += Block) {
            uint32 v[Block];
            std::memcpy(v, in + i * 4, sizeof(v));
            for (int32 k = 0; k < Block; ++k)
                v[k] &= 0x00FFFFFF;
            std::memcpy(out + i * 4, v, sizeof(v));
        }
        for (; i < w; ++i) {
            uint32 v;
            std::memcpy(&v, in + i * 4, 4);
            v &= 0x00FFFFFF;
            std::memcpy(out + i * 4, &v, 4);
        }
        break;
    }
    case Rgb565To555:
        for (int32 i = 0; i < w; ++i) {
            const uint8* p = nativeRow + (x + i) * 2;
            const uint32 v = p[0] | (uint32(p[1]) << 8);
            const uint32 converted = ((v >> 1) & 0x7FE0) | (v & 0x001F);
            out[i * 2] = static_cast<uint8>(converted);
            out[i * 2 + 1] = static_cast<uint8>(converted >> 8);
        }
        break;
    case IndexMap:
        for (int32 i = 0; i < w; ++i)
            out[i] = indexMap[NativeIndexAt(nativeRow, nativeDepth, x + i)];
        break;
    case Generic:
        DecodeNativeRow(nativeRow, nativeDepth, palette, x, w, colours);
        Encode(colours, w, out);
        break;
    }
}

void RowConverter::Encode(const uint32* source, int32 w, uint8* out)
{
    if (dib.bitsPerPixel == 8) {
        for (int32 i = 0; i < w; ++i)
            out[i] = dib.nearest->Find(source[i]);
        return;
    }
    if (dib.bitsPerPixel == 24) {
        for (int32 i = 0; i < w; ++i) {
            out[i * 3] = static_cast<uint8>(source[i]);
            out[i * 3 + 1] = static_cast<uint8>(source[i] >> 8);
            out[i * 3 + 2] = static_cast<uint8>(source[i] >> 16);
        }
        return;
    }
    const int32 bytes = dib.bitsPerPixel / 8;
    for (int32 i = 0; i < w; ++i) {
        const uint32 components[3] = {(source[i] >> 16) & 0xFF, (source[i] >> 8) & 0xFF,
                                      source[i] & 0xFF};
        uint32 value = 0;
        for (int32 c = 0; c < 3; ++c) {
            if (widths[c] == 0)
                continue;
            const uint32 field = widths[c] <= 8 ? components[c] >> (8 - widths[c])
                                                : components[c] << (widths[c] - 8);
            value |= (field << shifts[c]) & dib.masks[c];
        }
        for (int32 b = 0; b < bytes; ++b)
            out[i * bytes + b] = static_cast<uint8>(value >> (8 * b));
    }
}
