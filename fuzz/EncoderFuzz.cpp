// Raw, Hextile and ZRLE encoders over made-up frame buffers: the server formats a screen can have (and
// arbitrary ones), viewer formats the encoders accept and refuse, rectangles anywhere on the
// screen. Every rectangle is encoded into a buffer of exactly RequiredBufferSize bytes, so that
// ASan sees any byte written beyond it, then decoded by the independent decoder and compared
// with the model's translated pixels. ZRLE rectangles share one deflate stream and one
// inflate stream across encoders and formats, as a connection and its viewer do.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "ReferenceTranslation.h"
#include "screen/HextileEncoder.h"
#include "screen/RawEncoder.h"
#include "screen/ZlibStream.h"
#include "screen/ZrleEncoder.h"
#include "support/HextileDecoder.h"
#include "support/TestFormats.h"
#include "support/ZrleDecoder.h"

using namespace fuzzsupport;
using testsupport::MakeFormat;

namespace {

PixelFormat WireFormat(InputReader* in)
{
    uint8_t wire[PixelFormatWireSize];
    for (uint8_t& b : wire) {
        b = in->U8();
    }
    PixelFormat format;
    ReadPixelFormat(wire, &format);
    return format;
}

// What a screen announces (32-bit XRGB, 16-bit 5-5-5, 8-bit palette, the untranslatable
// 24-bit), a 5-6-5 and a big-endian one, or anything at all.
PixelFormat TakeLocalFormat(InputReader* in)
{
    switch (in->U8() % 8) {
    case 0:
    case 1:
        return testsupport::Server16();
    case 2:
        return testsupport::Server32();
    case 3:
        return testsupport::Server8();
    case 4:
        return MakeFormat(24, 24, 0, 1, 255, 255, 255, 16, 8, 0);
    case 5:
        return testsupport::Rgb565(0);
    case 6:
        return testsupport::Rgb888(1);
    default:
        return WireFormat(in);
    }
}

// The formats viewers commonly ask for, refused ones among them, or anything at all.
PixelFormat TakeRemoteFormat(InputReader* in)
{
    switch (in->U8() % 12) {
    case 0:
        return testsupport::Rgb888(0);
    case 1:
        return testsupport::Rgb888(1);
    case 2:
        return testsupport::Rgb565(0);
    case 3:
        return testsupport::Rgb565(1);
    case 4:
        return testsupport::Rgb332();
    case 5:
        return testsupport::ColourMap8();
    case 6:
        return testsupport::Server16();
    case 7:
        return testsupport::Server32();
    case 8:
        return MakeFormat(24, 24, 0, 1, 255, 255, 255, 16, 8, 0);  // refused: 24 bits
    case 9:
        return MakeFormat(16, 16, 0, 0, 0, 0, 0, 0, 0, 0);  // refused: 16-bit colour map
    default:
        return WireFormat(in);
    }
}

// Pixels from a few colours in runs and blocks, so that tiles come out solid, two-coloured,
// with coloured subrectangles and raw; or plain noise.
std::vector<uint8_t> MakeFrame(InputReader* in, const PixelFormat& local, int width, int height,
                               int rowBytes)
{
    const int bytes = local.bitsPerPixel / 8;
    std::vector<uint8_t> frame(static_cast<size_t>(rowBytes) * height);
    // A server format no translator takes is refused before any pixel is read.
    if (!ReferenceTranslatable(local.bitsPerPixel)) {
        return frame;
    }
    uint32_t colours[4];
    for (uint32_t& c : colours) {
        c = in->U32();
    }
    const uint8_t style = in->U8();
    uint32_t seed = in->U32() | 1;
    const int used = 1 + style % 4;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            seed ^= seed << 13;
            seed ^= seed >> 17;
            seed ^= seed << 5;
            uint32_t value;
            switch ((style >> 2) % 4) {
            case 0:  // noise
                value = seed;
                break;
            case 1:  // blocks of 4 x 4
                value = colours[((x / 4) * 7 + (y / 4) * 3 + (seed & 1)) % used];
                break;
            case 2:  // rare specks on a background
                value = colours[(seed % 29) == 0 ? 1 + seed % 3 % used : 0];
                break;
            default:  // checkerboard
                value = colours[(x + y) % used];
                break;
            }
            StorePixel(frame.data() + static_cast<size_t>(y) * rowBytes +
                           static_cast<size_t>(x) * bytes,
                       bytes, value);
        }
    }
    return frame;
}

enum Kind { KindRaw, KindHextile, KindZrle };

const char* KindName(Kind kind)
{
    return kind == KindRaw ? "Raw" : kind == KindHextile ? "Hextile" : "ZRLE";
}

std::unique_ptr<Encoder> MakeEncoder(Kind kind, ZlibStream* stream, const PixelFormat& local,
                                     int width, int height, const ColourMapEntry* palette,
                                     bool givePalette)
{
    std::unique_ptr<Encoder> encoder;
    if (kind == KindHextile) {
        encoder.reset(new HextileEncoder());
    } else if (kind == KindZrle) {
        encoder.reset(new ZrleEncoder(stream));
    } else {
        encoder.reset(new RawEncoder());
    }
    // The order in which the client buffer sets an encoder up.
    encoder->Init();
    if (givePalette) {
        encoder->SetLocalPalette(palette, 256);
    }
    encoder->SetLocalFormat(local, width, height);
    return encoder;
}

void CheckRectangle(Encoder* encoder, Kind kind, testsupport::ZrleDecoder* zrle,
                    const ExpectedTranslation& e, const PixelFormat& local,
                    const ColourMapEntry* palette, const std::vector<uint8_t>& frame,
                    int rowBytes, const Rect& rect)
{
    const int w = rect.right - rect.left;
    const int h = rect.bottom - rect.top;
    const int32 required = encoder->RequiredBufferSize(w, h);
    FUZZ_CHECK(required >= RectangleHeaderSize, "RequiredBufferSize(%d, %d) = %d", w, h,
               required);
    FUZZ_CHECK(encoder->RectangleCount(rect) == 1, "a rectangle is one RFB rectangle");
    std::unique_ptr<uint8_t[]> out(new uint8_t[required]);
    const int32 length = encoder->EncodeRect(frame.data(), out.get(), rect);
    FUZZ_CHECK(length >= RectangleHeaderSize && length <= required,
               "%s rect (%d,%d %dx%d) at %d bits per pixel: %d bytes, %d allowed",
               KindName(kind), rect.left, rect.top, w, h,
               e.output.bitsPerPixel, length, required);

    const int outBytes = e.output.bitsPerPixel / 8;
    testsupport::DecodedRectangle decoded;
    std::string error;
    if (kind == KindZrle) {
        FUZZ_CHECK(length >= RectangleHeaderSize + 4, "ZRLE rect without its length");
        const uint8_t* p = out.get();
        decoded.x = BigEndian16(p);
        decoded.y = BigEndian16(p + 2);
        decoded.width = BigEndian16(p + 4);
        decoded.height = BigEndian16(p + 6);
        decoded.encoding = static_cast<int32_t>(BigEndian32(p + 8));
        size_t consumed = 0;
        FUZZ_CHECK(zrle->Decode(p + RectangleHeaderSize, static_cast<size_t>(length) - RectangleHeaderSize,
                                e.output, w, h, &decoded.pixels, &consumed, nullptr, &error),
                   "ZRLE rect (%d,%d %dx%d) does not decode: %s", rect.left, rect.top, w, h,
                   error.c_str());
        decoded.length = RectangleHeaderSize + consumed;
    } else {
        FUZZ_CHECK(testsupport::DecodeRectangle(out.get(), static_cast<size_t>(length), outBytes,
                                                &decoded, &error),
                   "%s rect (%d,%d %dx%d) does not decode: %s", KindName(kind), rect.left,
                   rect.top, w, h, error.c_str());
    }
    FUZZ_CHECK(decoded.length == static_cast<size_t>(length),
               "decoder took %zu bytes of %d", decoded.length, length);
    FUZZ_CHECK(decoded.x == rect.left && decoded.y == rect.top && decoded.width == w &&
                   decoded.height == h,
               "header names (%d,%d %dx%d) for (%d,%d %dx%d)", decoded.x, decoded.y,
               decoded.width, decoded.height, rect.left, rect.top, w, h);
    FUZZ_CHECK(decoded.encoding == (kind == KindHextile ? 5 : kind == KindZrle ? 16 : 0),
               "encoding type %d", decoded.encoding);
    if (kind == KindRaw) {
        FUZZ_CHECK(length == RectangleHeaderSize + w * h * outBytes, "Raw length %d", length);
    }
    const std::vector<uint8_t> expected =
        ReferenceRect(e, local, palette, frame.data(), rowBytes, rect.left, rect.top, w, h);
    FUZZ_CHECK(decoded.pixels.size() == expected.size(), "decoded %zu pixel bytes, expected %zu",
               decoded.pixels.size(), expected.size());
    // ZRLE sends true-colour pixels with the bits outside the colour fields cleared (or, in
    // three-byte pixels, left out), where a copy of the screen keeps whatever lay there.
    uint8_t significant[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    if (kind == KindZrle && e.output.trueColour) {
        uint64_t bits = 0;
        const int maxima[3] = {e.output.redMax, e.output.greenMax, e.output.blueMax};
        const int shifts[3] = {e.output.redShift, e.output.greenShift, e.output.blueShift};
        for (int c = 0; c < 3; ++c) {
            if (shifts[c] < 32) bits |= static_cast<uint64_t>(maxima[c]) << shifts[c];
        }
        for (int b = 0; b < outBytes; ++b) {
            const int shift = 8 * (e.output.bigEndian ? outBytes - 1 - b : b);
            significant[b] = static_cast<uint8_t>(bits >> shift);
        }
    }
    for (size_t i = 0; i < expected.size(); ++i) {
        const uint8_t mask = significant[i % outBytes];
        FUZZ_CHECK((decoded.pixels[i] & mask) == (expected[i] & mask),
                   "%s rect (%d,%d %dx%d), kind %d, %d -> %d bits: pixel byte %zu is 0x%02x, "
                   "expected 0x%02x",
                   KindName(kind), rect.left, rect.top, w, h,
                   static_cast<int>(e.kind), local.bitsPerPixel, e.output.bitsPerPixel, i,
                   decoded.pixels[i], expected[i]);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    SetUpHostEnvironment();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    InputReader in(data, size);
    const int width = 1 + static_cast<int>(in.Below(96));
    const int height = 1 + static_cast<int>(in.Below(96));
    const PixelFormat local = TakeLocalFormat(&in);
    const int rowBytes = local.bitsPerPixel * width / 8;

    ColourMapEntry palette[256];
    uint32_t seed = in.U32() | 1;
    for (ColourMapEntry& c : palette) {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        c.red = seed & 0xFF;
        c.green = (seed >> 8) & 0xFF;
        c.blue = (seed >> 16) & 0xFF;
    }
    // Without our colours the table for a palette server would come from the system palette,
    // which the model does not know; a true-colour server never looks at them.
    const bool givePalette = !local.trueColour;

    const std::vector<uint8_t> frame = MakeFrame(&in, local, width, height, rowBytes);

    // The connection's deflate stream and the viewer's inflate stream.
    ZlibStream stream;
    FUZZ_CHECK(stream.Open(ZrleCompressionLevel), "no deflate stream");
    testsupport::ZrleDecoder zrle;
    std::unique_ptr<Encoder> encoder;
    Kind kind = KindRaw;
    for (int step = 0; step < 4 && !in.AtEnd(); ++step) {
        const uint8_t action = in.U8();
        // A new encoder, as SetEncodings makes one; otherwise the viewer changes its format on
        // the one it has, as SetPixelFormat does.
        if (!encoder || (action & 1)) {
            kind = static_cast<Kind>(((action >> 1) & 1) | ((action >> 3) & 2));
            if (kind > KindZrle) {
                kind = KindZrle;
            }
            encoder = MakeEncoder(kind, &stream, local, width, height, palette, givePalette);
        }
        const PixelFormat remote = TakeRemoteFormat(&in);
        const ExpectedTranslation e = ExpectTranslation(local, remote);
        const bool ok = encoder->SetRemoteFormat(remote);
        FUZZ_CHECK(ok == (e.kind != TranslationKind::Refused),
                   "local bpp %d tc %d, remote bpp %d tc %d: accepted %d", local.bitsPerPixel,
                   local.trueColour, remote.bitsPerPixel, remote.trueColour, ok);
        if (!ok) {
            // The connection ends: this encoder is never used again.
            encoder.reset();
            continue;
        }
        const int rects = 1 + static_cast<int>(in.Below(3));
        for (int r = 0; r < rects; ++r) {
            const int left = static_cast<int>(in.Below(width));
            const int top = static_cast<int>(in.Below(height));
            int w = static_cast<int>(in.Below(width - left + 1));
            int h = static_cast<int>(in.Below(height - top + 1));
            // Often the rest of the screen, as whole-screen and strip updates are.
            if (action & 4) {
                w = width - left;
                h = height - top;
            }
            CheckRectangle(encoder.get(), kind, &zrle, e, local, palette, frame, rowBytes,
                           MakeRect(left, top, left + w, top + h));
        }
    }
    return 0;
}
