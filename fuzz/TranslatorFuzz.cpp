// Translator choice, table builders and translators for arbitrary pairs of pixel formats (any
// bits per pixel, maxima, shifts up to 255, either flag), checked pixel by pixel against the
// table-free model in ReferenceTranslation.h.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "FuzzSupport.h"
#include "ReferenceTranslation.h"
#include "platform/Display.h"
#include "screen/PixelTranslators.h"
#include "screen/RawEncoder.h"
#include "screen/TableBuilders.h"

using namespace fuzzsupport;

namespace {

// Formats read as a viewer's SetPixelFormat is: 16 wire bytes, the flags normalised. Half of the
// time the bits per pixel and the true-colour flag are steered to the translatable ones, so
// that most inputs get past the refusals.
PixelFormat TakeFormat(InputReader* in)
{
    uint8_t wire[PixelFormatWireSize];
    for (uint8_t& b : wire) {
        b = in->U8();
    }
    const uint8_t steer = in->U8();
    if (steer & 1) {
        static const uint8_t sizes[3] = {8, 16, 32};
        wire[0] = sizes[(steer >> 1) % 3];
    }
    if (steer & 8) {
        wire[3] = 1;
    }
    PixelFormat format;
    ReadPixelFormat(wire, &format);
    return format;
}

uint32_t NextRandom(uint32_t* state)
{
    uint32_t x = *state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    *state = x;
    return x;
}

// The colours a colour-map builder uses when no palette was given: the platform's system
// palette, unreported entries black.
void SystemPalette(ColourMapEntry colours[256])
{
    PaletteEntry system[256];
    std::memset(system, 0, sizeof system);
    DisplayDc dc = DisplayGetScreenDc();
    DisplayGetSystemPaletteEntries(dc, 0, 256, system);
    DisplayReleaseScreenDc(dc);
    for (int i = 0; i < 256; ++i) {
        colours[i].red = system[i].red;
        colours[i].green = system[i].green;
        colours[i].blue = system[i].blue;
    }
}

PixelTranslator ExpectedTranslator(const ExpectedTranslation& e, const PixelFormat& local)
{
    const int in = SizeIndex(local.bitsPerPixel);
    const int out = SizeIndex(e.output.bitsPerPixel);
    switch (e.kind) {
    case TranslationKind::Copy:
        return &CopyTranslator;
    // The table translator, or the faster one that gives the same pixels (checked below).
    case TranslationKind::SingleTable:
        return FasterTranslator(local, e.output, SingleTableTranslators[in][out]);
    case TranslationKind::ChannelTable:
        return FasterTranslator(local, e.output, ChannelTableTranslators[in][out]);
    default:
        return nullptr;
    }
}

// One channel table against the scaling formula.
void CheckBuildChannel(InputReader* in)
{
    const uint32_t inMax = in->U16() >> (in->U8() % 17);
    const uint32_t outMax = in->U16();
    const uint32_t shift = in->U8();
    const bool reverse = in->U8() & 1;
    const int size = 1 << (in->U8() % 3);
    std::vector<uint8_t> table((inMax + 1) * size);
    if (size == 1) {
        BuildChannel(inMax, table.data(), outMax, shift, reverse);
    } else if (size == 2) {
        BuildChannel(inMax, reinterpret_cast<uint16*>(table.data()), outMax, shift, reverse);
    } else {
        BuildChannel(inMax, reinterpret_cast<uint32*>(table.data()), outMax, shift, reverse);
    }
    const uint32_t sizeMask = size == 4 ? 0xFFFFFFFFu : (1u << (8 * size)) - 1;
    for (uint32_t i = 0; i <= inMax; ++i) {
        uint32_t expected = (ReferenceScale(i, inMax, outMax) << (shift % 32)) & sizeMask;
        if (reverse) {
            expected = ReferenceReverse(expected, size);
        }
        const uint32_t got = LoadPixel(table.data() + i * size, size);
        FUZZ_CHECK(got == expected, "BuildChannel(inMax %u, outMax %u, shift %u, reverse %d, "
                   "%d bytes): entry %u is 0x%x, expected 0x%x", inMax, outMax, shift, reverse,
                   size, i, got, expected);
    }
}

// The single table from a true-colour input of 8 or 16 bits, entry by entry.
void CheckTrueColourTable(const PixelFormat& remote, InputReader* in)
{
    PixelFormat local = TakeFormat(in);
    local.trueColour = 1;
    local.bitsPerPixel = (in->U8() & 1) ? 16 : 8;
    if (!ReferenceTranslatable(remote.bitsPerPixel)) {
        return;
    }
    ExpectedTranslation e;
    e.kind = TranslationKind::SingleTable;
    e.output = remote;
    void* slot = nullptr;
    TrueColourTableBuilders[SizeIndex(remote.bitsPerPixel)](&slot, local, remote);
    FUZZ_CHECK(slot != nullptr, "true-colour table not allocated");
    const int outBytes = remote.bitsPerPixel / 8;
    const uint32_t entries = 1u << local.bitsPerPixel;
    for (uint32_t i = 0; i < entries; ++i) {
        const uint32_t got =
            LoadPixel(static_cast<const uint8_t*>(slot) + i * outBytes, outBytes);
        const uint32_t expected = ReferencePixel(e, local, nullptr, i);
        FUZZ_CHECK(got == expected, "true-colour table entry %u is 0x%x, expected 0x%x", i, got,
                   expected);
    }
    FreeTranslationTable(&slot);
    FUZZ_CHECK(slot == nullptr, "freed slot not cleared");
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
    const uint8_t mode = in.U8();
    if (mode % 8 == 0) {
        CheckBuildChannel(&in);
        return 0;
    }
    if (mode % 8 == 1) {
        CheckTrueColourTable(TakeFormat(&in), &in);
        return 0;
    }

    const PixelFormat local = TakeFormat(&in);
    const int width = 1 + static_cast<int>(in.Below(40));
    const int height = 1 + static_cast<int>(in.Below(40));

    // The colours a colour-map server's indexes stand for: given (count of them, the rest
    // black) or, without, read from the system palette.
    ColourMapEntry palette[256];
    std::memset(palette, 0, sizeof palette);
    const bool givePalette = (mode & 8) != 0;
    const uint32_t paletteCount = givePalette ? 1 + in.U8() : 0;
    uint32_t seed = in.U32() | 1;
    for (uint32_t i = 0; i < paletteCount; ++i) {
        const uint32_t c = NextRandom(&seed);
        palette[i].red = c & 0xFF;
        palette[i].green = (c >> 8) & 0xFF;
        palette[i].blue = (c >> 16) & 0xFF;
    }

    RawEncoder* encoder = new RawEncoder();
    encoder->Init();
    if (givePalette) {
        encoder->SetLocalPalette(palette, static_cast<int32>(paletteCount));
    } else if (!local.trueColour) {
        SystemPalette(palette);
    }
    const bool localOk = encoder->SetLocalFormat(local, width, height);
    FUZZ_CHECK(!localOk, "a choice succeeded while no viewer format is known");

    // The frame buffer as the encoder sees it: rows of bits per pixel x width / 8 bytes.
    const int inBytes = local.bitsPerPixel / 8;
    const int rowBytes = local.bitsPerPixel * width / 8;
    std::vector<uint8_t> frame(static_cast<size_t>(rowBytes) * height);
    for (uint8_t& b : frame) {
        b = static_cast<uint8_t>(NextRandom(&seed));
    }

    for (int step = 0; step < 3 && !in.AtEnd(); ++step) {
        const PixelFormat remote = TakeFormat(&in);
        const ExpectedTranslation e = ExpectTranslation(local, remote);
        const bool ok = encoder->SetRemoteFormat(remote);
        FUZZ_CHECK(ok == (e.kind != TranslationKind::Refused),
                   "local bpp %d tc %d, remote bpp %d tc %d: choice %d, expected kind %d",
                   local.bitsPerPixel, local.trueColour, remote.bitsPerPixel, remote.trueColour,
                   ok, static_cast<int>(e.kind));
        FUZZ_CHECK(SamePixelFormat(encoder->RemoteFormat(), remote), "remote format not kept");
        if (!ok) {
            // A refused encoder is not used again: the connection ends or gets a new one.
            delete encoder;
            encoder = new RawEncoder();
            encoder->Init();
            if (givePalette) {
                encoder->SetLocalPalette(palette, static_cast<int32>(paletteCount));
            }
            encoder->SetLocalFormat(local, width, height);
            continue;
        }
        FUZZ_CHECK(std::memcmp(&encoder->OutputFormat(), &e.output, sizeof e.output) == 0,
                   "output format differs from the expected one");
        FUZZ_CHECK(encoder->Translator() == ExpectedTranslator(e, local),
                   "kind %d: another translator was chosen", static_cast<int>(e.kind));
        FUZZ_CHECK(e.kind == TranslationKind::Copy || encoder->TranslationTable() != nullptr,
                   "no table for a table translator");

        const int left = static_cast<int>(in.Below(width));
        const int top = static_cast<int>(in.Below(height));
        const int w = static_cast<int>(in.Below(width - left + 1));
        const int h = static_cast<int>(in.Below(height - top + 1));
        const Rect rect = MakeRect(left, top, left + w, top + h);
        const int outBytes = e.output.bitsPerPixel / 8;
        // Exactly the room the contract promises, so that ASan sees any byte beyond it.
        std::vector<uint8_t> got(static_cast<size_t>(w) * h * outBytes);
        encoder->TranslateRect(frame.data(), got.data(), rect);
        const std::vector<uint8_t> expected =
            ReferenceRect(e, local, palette, frame.data(), rowBytes, left, top, w, h);
        for (size_t i = 0; i < got.size(); ++i) {
            FUZZ_CHECK(got[i] == expected[i],
                       "kind %d, rect (%d,%d %dx%d), %d -> %d bytes per pixel: byte %zu is "
                       "0x%02x, expected 0x%02x",
                       static_cast<int>(e.kind), left, top, w, h, inBytes, outBytes, i, got[i],
                       expected[i]);
        }

        // The translator itself with rows further apart than the encoder's own.
        const int extra = static_cast<int>(in.Below(4)) * inBytes;
        if (extra > 0 && w > 0 && h > 0) {
            const int stride = w * inBytes + extra;
            std::vector<uint8_t> source(static_cast<size_t>(stride) * h);
            for (uint8_t& b : source) {
                b = static_cast<uint8_t>(NextRandom(&seed));
            }
            std::vector<uint8_t> direct(static_cast<size_t>(w) * h * outBytes);
            encoder->Translator()(encoder->TranslationTable(), encoder->LocalFormat(),
                                  encoder->OutputFormat(), source.data(), direct.data(), stride,
                                  w, h);
            const std::vector<uint8_t> want =
                ReferenceRect(e, local, palette, source.data(), stride, 0, 0, w, h);
            FUZZ_CHECK(direct == want, "translator with row bytes %d differs from the model",
                       stride);
        }
    }
    delete encoder;
    return 0;
}
