#ifndef VTS_FUZZ_REFERENCETRANSLATION_H
#define VTS_FUZZ_REFERENCETRANSLATION_H

// A plain per-pixel model of pixel translation, written from the rules for choosing a
// translator and scaling components, without tables: the yardstick for the translators, the
// table builders and the encoders.
#include <cstdint>
#include <cstring>
#include <vector>

#include "screen/PixelFormat.h"
#include "screen/ScreenGrabber.h"

namespace fuzzsupport {

enum class TranslationKind { Refused, Copy, SingleTable, ChannelTable };

struct ExpectedTranslation {
    TranslationKind kind = TranslationKind::Refused;
    PixelFormat output;  // the format actually produced (meaningful unless refused)
};

inline PixelFormat ReferenceFixed8BitFormat()
{
    PixelFormat f;
    std::memset(&f, 0, sizeof f);
    f.bitsPerPixel = 8;
    f.depth = 8;
    f.trueColour = 1;
    f.redMax = 7;
    f.greenMax = 7;
    f.blueMax = 3;
    f.redShift = 0;
    f.greenShift = 3;
    f.blueShift = 6;
    return f;
}

inline bool ReferenceTranslatable(int bitsPerPixel)
{
    return bitsPerPixel == 8 || bitsPerPixel == 16 || bitsPerPixel == 32;
}

inline bool ReferenceCopyable(const PixelFormat& out, const PixelFormat& in)
{
    return out.bitsPerPixel == in.bitsPerPixel && out.depth == in.depth &&
           out.trueColour == in.trueColour &&
           (out.bigEndian == in.bigEndian || out.bitsPerPixel == 8) && out.redMax == in.redMax &&
           out.greenMax == in.greenMax && out.blueMax == in.blueMax &&
           out.redShift == in.redShift && out.greenShift == in.greenShift &&
           out.blueShift == in.blueShift;
}

// local: the server's format; remote: what the viewer asked for.
inline ExpectedTranslation ExpectTranslation(const PixelFormat& local, const PixelFormat& remote)
{
    ExpectedTranslation e;
    e.output = remote;
    if (!ReferenceTranslatable(remote.bitsPerPixel) || !ReferenceTranslatable(local.bitsPerPixel)) {
        return e;
    }
    if (!remote.trueColour && remote.bitsPerPixel != 8) {
        return e;
    }
    if (!local.trueColour && local.bitsPerPixel != 8) {
        return e;
    }
    if (!e.output.trueColour) {
        if (!local.trueColour) {
            e.kind = TranslationKind::Copy;
            return e;
        }
        e.output = ReferenceFixed8BitFormat();
    }
    if (!local.trueColour) {
        e.kind = TranslationKind::SingleTable;
        return e;
    }
    if (ReferenceCopyable(e.output, local)) {
        e.kind = TranslationKind::Copy;
    } else if (local.bitsPerPixel == 16) {
        e.kind = TranslationKind::SingleTable;
    } else {
        e.kind = TranslationKind::ChannelTable;
    }
    return e;
}

// (c x N + M / 2) / M; a zero maximum has only the value 0.
inline uint32_t ReferenceScale(uint32_t c, uint32_t inMax, uint32_t outMax)
{
    if (inMax == 0) {
        return 0;
    }
    return static_cast<uint32_t>((static_cast<uint64_t>(c) * outMax + inMax / 2) / inMax);
}

inline uint32_t ReferenceReverse(uint32_t value, int bytes)
{
    if (bytes == 2) {
        return ((value >> 8) & 0xFF) | ((value & 0xFF) << 8);
    }
    if (bytes == 4) {
        return (value >> 24) | ((value >> 8) & 0xFF00) | ((value << 8) & 0xFF0000) | (value << 24);
    }
    return value;
}

// The output pixel, as a host-order value of the output's size, for one input pixel value.
// palette holds the 256 colours of a colour-map input (components 0 to 255).
inline uint32_t ReferencePixel(const ExpectedTranslation& e, const PixelFormat& local,
                               const ColourMapEntry* palette, uint32_t pixel)
{
    const PixelFormat& out = e.output;
    const int outBytes = out.bitsPerPixel / 8;
    const uint32_t sizeMask = outBytes == 4 ? 0xFFFFFFFFu : (1u << (8 * outBytes)) - 1;
    if (e.kind == TranslationKind::Copy) {
        return pixel & sizeMask;
    }
    uint32_t r, g, b;
    if (!local.trueColour) {
        const ColourMapEntry& c = palette[pixel & 0xFF];
        r = ReferenceScale(c.red, 255, out.redMax);
        g = ReferenceScale(c.green, 255, out.greenMax);
        b = ReferenceScale(c.blue, 255, out.blueMax);
    } else {
        r = ReferenceScale((pixel >> (local.redShift % 32)) & local.redMax, local.redMax,
                           out.redMax);
        g = ReferenceScale((pixel >> (local.greenShift % 32)) & local.greenMax, local.greenMax,
                           out.greenMax);
        b = ReferenceScale((pixel >> (local.blueShift % 32)) & local.blueMax, local.blueMax,
                           out.blueMax);
    }
    uint32_t value = ((r << (out.redShift % 32)) | (g << (out.greenShift % 32)) |
                      (b << (out.blueShift % 32))) &
                     sizeMask;
    if (outBytes > 1 && out.bigEndian != local.bigEndian) {
        value = ReferenceReverse(value, outBytes);
    }
    return value;
}

inline uint32_t LoadPixel(const uint8_t* p, int bytes)
{
    if (bytes == 1) {
        return *p;
    }
    if (bytes == 2) {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline void StorePixel(uint8_t* p, int bytes, uint32_t value)
{
    if (bytes == 1) {
        *p = static_cast<uint8_t>(value);
    } else if (bytes == 2) {
        const uint16_t v = static_cast<uint16_t>(value);
        std::memcpy(p, &v, 2);
    } else {
        std::memcpy(p, &value, 4);
    }
}

// The packed output pixels of the rectangle (left, top, width, height) of a frame buffer whose
// rows are rowBytes apart.
inline std::vector<uint8_t> ReferenceRect(const ExpectedTranslation& e, const PixelFormat& local,
                                          const ColourMapEntry* palette, const uint8_t* frame,
                                          int rowBytes, int left, int top, int width, int height)
{
    const int inBytes = local.bitsPerPixel / 8;
    const int outBytes = e.output.bitsPerPixel / 8;
    std::vector<uint8_t> out(static_cast<size_t>(width) * height * outBytes);
    uint8_t* to = out.data();
    for (int y = top; y < top + height; ++y) {
        const uint8_t* from = frame + static_cast<size_t>(y) * rowBytes +
                              static_cast<size_t>(left) * inBytes;
        for (int x = 0; x < width; ++x) {
            StorePixel(to, outBytes, ReferencePixel(e, local, palette, LoadPixel(from, inBytes)));
            from += inBytes;
            to += outBytes;
        }
    }
    return out;
}

}  // namespace fuzzsupport

#endif
