// The Tight encoder over made-up frame buffers (solid areas, few colours, ramps, noise) for
// the viewer formats it serves, at any compress and quality level, rectangles anywhere on the
// screen and up to several hundred pixels wide so that tiles split. Every rectangle is encoded
// into a buffer of exactly RequiredBufferSize bytes, so that ASan sees any byte written beyond
// it, then decoded by the independent decoder with its four inflate streams kept across
// rectangles and encoders, as a viewer keeps them. Lossless tiles must give the Raw encoder's
// pixels exactly; JPEG tiles must decode to the rectangle's size.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "screen/RawEncoder.h"
#include "screen/TightEncoder.h"
#include "support/TestFormats.h"
#include "support/TightDecoder.h"

using namespace fuzzsupport;
using namespace testsupport;

namespace {

PixelFormat TakeLocalFormat(InputReader* in)
{
    switch (in->U8() % 3) {
    case 0:
        return Server16();
    case 1:
        return Server8();
    default:
        return Server32();
    }
}

PixelFormat TakeRemoteFormat(InputReader* in)
{
    switch (in->U8() % 9) {
    case 0:
        return Rgb888(1);
    case 1:
        return Rgb565(0);
    case 2:
        return Rgb565(1);
    case 3:
        return Rgb332();
    case 4:
        return ColourMap8();
    case 5:
        return Server32();
    case 6:
        return MakeFormat(32, 24, 0, 1, 255, 255, 255, 0, 8, 16);
    case 7:
        return MakeFormat(16, 15, 1, 1, 31, 31, 31, 10, 5, 0);
    default:
        return Rgb888(0);
    }
}

void StorePixel(uint8_t* p, int bytes, uint32_t value)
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

std::vector<uint8_t> MakeFrame(InputReader* in, int bytes, int width, int height)
{
    std::vector<uint8_t> frame(static_cast<size_t>(width) * height * bytes);
    uint32_t colours[6];
    for (uint32_t& c : colours) {
        c = in->U32();
    }
    const uint8_t style = in->U8();
    uint32_t seed = in->U32() | 1;
    const int used = 1 + style % 6;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            seed ^= seed << 13;
            seed ^= seed >> 17;
            seed ^= seed << 5;
            uint32_t value;
            switch ((style >> 3) % 5) {
            case 0:
                value = seed;
                break;
            case 1:
                value = colours[((x / 5) * 7 + (y / 3)) % used];
                break;
            case 2:  // a ramp: many colours, smooth
                value = static_cast<uint32_t>(x * 3 + y * 5) * 0x010203u;
                break;
            case 3:  // a ramp with specks
                value = (seed % 17) == 0 ? colours[seed % used]
                                         : static_cast<uint32_t>(x + y) * 0x030101u;
                break;
            default:
                value = colours[(x + y) % used];
                break;
            }
            StorePixel(frame.data() + (static_cast<size_t>(y) * width + x) * bytes, bytes, value);
        }
    }
    return frame;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    InputReader in(data, size);
    const int width = 1 + static_cast<int>(in.Below(600));
    const int height = 1 + static_cast<int>(in.Below(80));
    const PixelFormat local = TakeLocalFormat(&in);
    const int bytes = local.bitsPerPixel / 8;
    const std::vector<uint8_t> frame = MakeFrame(&in, bytes, width, height);

    // A palette server's colours, the same for the encoder and the reference.
    ColourMapEntry palette[256];
    for (int i = 0; i < 256; ++i) {
        palette[i].red = static_cast<uint16>(i * 37 & 0xFF);
        palette[i].green = static_cast<uint16>(i * 91 & 0xFF);
        palette[i].blue = static_cast<uint16>(i * 13 & 0xFF);
    }
    TightOptions options;
    TightDecoder decoder;
    std::unique_ptr<TightEncoder> encoder;
    PixelFormat remote{};
    RawEncoder reference;
    for (int step = 0; step < 4 && !in.AtEnd(); ++step) {
        const uint8_t action = in.U8();
        options.compressLevel = static_cast<int>(in.Below(11)) - 1;
        options.qualityLevel = static_cast<int>(in.Below(11)) - 1;
        if (!encoder || (action & 1)) {
            encoder.reset(new TightEncoder(&options));
            encoder->Init();
            encoder->SetLocalPalette(palette, 256);
            encoder->SetLocalFormat(local, width, height);
        }
        remote = TakeRemoteFormat(&in);
        FUZZ_CHECK(encoder->SetRemoteFormat(remote), "format refused");
        reference.SetLocalPalette(palette, 256);
        reference.SetLocalFormat(local, width, height);
        FUZZ_CHECK(reference.SetRemoteFormat(remote), "format refused by Raw");
        const PixelFormat& out = encoder->OutputFormat();
        const int outBytes = out.bitsPerPixel / 8;

        const int left = static_cast<int>(in.Below(width));
        const int top = static_cast<int>(in.Below(height));
        int w = 1 + static_cast<int>(in.Below(width - left));
        int h = 1 + static_cast<int>(in.Below(height - top));
        if (action & 2) {
            w = width - left;
            h = height - top;
        }
        const Rect rect = MakeRect(left, top, left + w, top + h);
        const int32 required = encoder->RequiredBufferSize(w, h);
        std::unique_ptr<uint8_t[]> encoded(new uint8_t[required]);
        const int32 length = encoder->EncodeRect(frame.data(), encoded.get(), rect);
        FUZZ_CHECK(length > RectangleHeaderSize && length <= required,
                   "%dx%d at %d bits: %d bytes, %d allowed", w, h, out.bitsPerPixel, length,
                   required);

        std::vector<uint8_t> picture(static_cast<size_t>(width) * height * outBytes);
        std::vector<TightRect> rects;
        std::string error;
        FUZZ_CHECK(decoder.DecodeRectangles(encoded.get(), static_cast<size_t>(length),
                                            encoder->RectangleCount(rect), out, width, &picture,
                                            &rects, &error),
                   "%dx%d at %d bits does not decode: %s", w, h, out.bitsPerPixel, error.c_str());
        std::vector<uint8_t> expected(static_cast<size_t>(w) * h * outBytes);
        reference.TranslateRect(frame.data(), expected.data(), rect);
        // Bits outside the colour fields carry nothing: a copy of the screen keeps whatever
        // lay there, the gradient filter and three-byte pixels leave them out.
        uint8_t significant[4] = {0xFF, 0xFF, 0xFF, 0xFF};
        if (out.trueColour) {
            uint64_t bits = 0;
            const int maxima[3] = {out.redMax, out.greenMax, out.blueMax};
            const int shifts[3] = {out.redShift, out.greenShift, out.blueShift};
            for (int c = 0; c < 3; ++c) {
                bits |= static_cast<uint64_t>(maxima[c]) << shifts[c];
            }
            for (int b = 0; b < outBytes; ++b) {
                significant[b] = static_cast<uint8_t>(bits >> (8 * (out.bigEndian ? outBytes - 1 - b : b)));
            }
        }
        for (const TightRect& r : rects) {
            FUZZ_CHECK(r.width <= TightEncoder::MaxTileWidth &&
                           r.width * r.height <= TightEncoder::MaxTilePixels,
                       "tile of %dx%d", r.width, r.height);
            FUZZ_CHECK(r.kind != TightKind::Jpeg || options.qualityLevel >= 0,
                       "JPEG without a quality level");
            if (r.kind == TightKind::Jpeg) {
                continue;
            }
            for (int y = r.y; y < r.y + r.height; ++y) {
                const uint8_t* got = &picture[(static_cast<size_t>(y) * width + r.x) * outBytes];
                const uint8_t* want =
                    &expected[(static_cast<size_t>(y - top) * w + (r.x - left)) * outBytes];
                for (int i = 0; i < r.width * outBytes; ++i) {
                    FUZZ_CHECK((got[i] & significant[i % outBytes]) ==
                                   (want[i] & significant[i % outBytes]),
                               "tile (%d,%d %dx%d) kind %d at %d bits differs in row %d", r.x,
                               r.y, r.width, r.height, static_cast<int>(r.kind),
                               out.bitsPerPixel, y);
                }
            }
        }
    }
    return 0;
}
