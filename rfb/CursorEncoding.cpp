#include "rfb/CursorEncoding.h"

#include "rfb/RfbMessages.h"
#include "screen/ScreenGrabber.h"

namespace {

uint32 WriteHeader(const CursorShape& shape, int32 encoding, uint8* out)
{
    WriteBigEndian16(out, static_cast<uint32>(shape.hotX));
    WriteBigEndian16(out + 2, static_cast<uint32>(shape.hotY));
    WriteBigEndian16(out + 4, static_cast<uint32>(shape.width));
    WriteBigEndian16(out + 6, static_cast<uint32>(shape.height));
    WriteBigEndian32(out + 8, static_cast<uint32>(encoding));
    return RfbRectHeaderSize;
}

uint32 Red(uint32 p) { return (p >> 16) & 0xFF; }
uint32 Green(uint32 p) { return (p >> 8) & 0xFF; }
uint32 Blue(uint32 p) { return p & 0xFF; }
bool Visible(uint32 p) { return (p >> 24) >= 0x80; }

uint32 Scale(uint32 component, uint32 max)
{
    return (component * max + 127) / 255;
}

uint32 NearestEntry(uint32 pixel, const ColourMapEntry* map)
{
    if (map == 0) {
        return Red(pixel) + Green(pixel) + Blue(pixel) >= 3 * 128 ? 255 : 0;
    }
    uint32 best = 0;
    uint32 bestDistance = 0xFFFFFFFFu;
    for (uint32 i = 0; i < 256; ++i) {
        const int32 dr = static_cast<int32>(Red(pixel)) - map[i].red;
        const int32 dg = static_cast<int32>(Green(pixel)) - map[i].green;
        const int32 db = static_cast<int32>(Blue(pixel)) - map[i].blue;
        const uint32 distance = static_cast<uint32>(dr * dr + dg * dg + db * db);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    return best;
}

uint32 PixelValue(uint32 pixel, const PixelFormat& f, const ColourMapEntry* map)
{
    if (!f.trueColour) {
        return NearestEntry(pixel, map);
    }
    return (Scale(Red(pixel), f.redMax) << f.redShift) |
           (Scale(Green(pixel), f.greenMax) << f.greenShift) |
           (Scale(Blue(pixel), f.blueMax) << f.blueShift);
}

uint8* WritePixel(uint32 value, const PixelFormat& f, uint8* out)
{
    const int32 bytes = f.bitsPerPixel / 8;
    for (int32 i = 0; i < bytes; ++i) {
        const int32 shift = f.bigEndian ? 8 * (bytes - 1 - i) : 8 * i;
        out[i] = static_cast<uint8>(value >> shift);
    }
    return out + bytes;
}

// One bit a pixel, rows padded to whole bytes, most significant bit leftmost.
uint8* WriteBits(const CursorShape& shape, bool (*test)(uint32), uint8* out)
{
    const int32 rowBytes = (shape.width + 7) / 8;
    for (int32 y = 0; y < shape.height; ++y) {
        for (int32 i = 0; i < rowBytes; ++i) {
            out[i] = 0;
        }
        for (int32 x = 0; x < shape.width; ++x) {
            if (test(shape.pixels[y * shape.width + x])) {
                out[x / 8] = static_cast<uint8>(out[x / 8] | (0x80 >> (x % 8)));
            }
        }
        out += rowBytes;
    }
    return out;
}

bool Light(uint32 p)
{
    return Red(p) + Green(p) + Blue(p) >= 3 * 128;
}

}  // namespace

uint32 WriteRichCursor(const CursorShape& shape, const PixelFormat& format,
                       const ColourMapEntry* map, uint8* out)
{
    uint8* at = out + WriteHeader(shape, RfbEncodingRichCursor, out);
    for (int32 i = 0; i < shape.width * shape.height; ++i) {
        at = WritePixel(PixelValue(shape.pixels[i], format, map), format, at);
    }
    at = WriteBits(shape, Visible, at);
    return static_cast<uint32>(at - out);
}

uint32 WriteXCursor(const CursorShape& shape, uint8* out)
{
    uint8* at = out + WriteHeader(shape, RfbEncodingXCursor, out);
    if (shape.width * shape.height == 0) {
        return static_cast<uint32>(at - out);
    }
    const uint8 colours[6] = {255, 255, 255, 0, 0, 0};
    for (int32 i = 0; i < 6; ++i) {
        *at++ = colours[i];
    }
    at = WriteBits(shape, Light, at);
    at = WriteBits(shape, Visible, at);
    return static_cast<uint32>(at - out);
}

uint32 WriteAlphaCursor(const CursorShape& shape, uint8* out)
{
    uint8* at = out + WriteHeader(shape, RfbEncodingAlphaCursor, out);
    WriteBigEndian32(at, RfbEncodingRaw);
    at += 4;
    for (int32 i = 0; i < shape.width * shape.height; ++i) {
        const uint32 p = shape.pixels[i];
        const uint32 alpha = p >> 24;
        at[0] = static_cast<uint8>((Red(p) * alpha + 127) / 255);
        at[1] = static_cast<uint8>((Green(p) * alpha + 127) / 255);
        at[2] = static_cast<uint8>((Blue(p) * alpha + 127) / 255);
        at[3] = static_cast<uint8>(alpha);
        at += 4;
    }
    return static_cast<uint32>(at - out);
}
