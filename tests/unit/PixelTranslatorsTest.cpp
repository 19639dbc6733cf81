// Translator choice, table builders and translators, driven through the encoder that owns them.
#include "screen/Fixed8BitFormat.h"
#include "screen/PixelTranslators.h"
#include "screen/RawEncoder.h"
#include "screen/TableBuilders.h"
#include "support/TestFormats.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using testsupport::ColourMap8;
using testsupport::Frame;
using testsupport::MakeFormat;
using testsupport::Rgb332;
using testsupport::Rgb565;
using testsupport::Rgb888;
using testsupport::Server16;
using testsupport::Server32;
using testsupport::Server8;

std::vector<uint8_t> TranslateOne(const PixelFormat& local, const PixelFormat& remote,
                                  uint32_t pixel)
{
    RawEncoder encoder;
    encoder.SetLocalFormat(local, 1, 1);
    EXPECT_TRUE(encoder.SetRemoteFormat(remote));
    Frame source(1, 1, local.bitsPerPixel / 8);
    source.Set(0, 0, pixel);
    std::vector<uint8_t> out(encoder.OutputFormat().bitsPerPixel / 8, 0xCD);
    encoder.TranslateRect(source.Data(), out.data(), MakeRect(0, 0, 1, 1));
    return out;
}

struct PixelCase {
    const char* name;
    PixelFormat local;
    PixelFormat remote;
    uint32_t pixel;
    std::vector<uint8_t> bytes;
};

TEST(PixelTranslation, ConvertsSinglePixels)
{
    const PixelCase cases[] = {
        {"16-bit grey to 32-bit little-endian", Server16(), Rgb888(0), 0x4210, {0x84, 0x84, 0x84, 0x00}},
        {"16-bit grey to 32-bit big-endian", Server16(), Rgb888(1), 0x4210, {0x00, 0x84, 0x84, 0x84}},
        {"32-bit orange to 565 little-endian", Server32(), Rgb565(0), 0x00FF8000, {0x00, 0xFC}},
        {"32-bit orange to 565 big-endian", Server32(), Rgb565(1), 0x00FF8000, {0xFC, 0x00}},
        {"32-bit orange to a colour map", Server32(), ColourMap8(), 0x00FF8000, {0x27}},
        {"16-bit white to a colour map", Server16(), ColourMap8(), 0x7FFF, {0xFF}},
        {"32-bit to 32-bit big-endian", Server32(), Rgb888(1), 0x00123456, {0x00, 0x12, 0x34, 0x56}},
        {"32-bit to 332", Server32(), Rgb332(), 0x00FF00FF, {0xE3}},
        {"16-bit green to 565", Server16(), Rgb565(0), 0x03E0, {0xE0, 0x07}},
        {"output shift 48 counts as 16", Server16(),
         MakeFormat(32, 24, 0, 1, 255, 255, 255, 48, 8, 0), 0x7C00, {0x00, 0x00, 0xFF, 0x00}},
        {"bits shifted past 16 are lost", Server32(),
         MakeFormat(16, 16, 0, 1, 31, 63, 31, 14, 5, 0), 0x00FF0000, {0x00, 0xC0}},
        {"identical formats copy", Server32(), Server32(), 0xAB123456, {0x56, 0x34, 0x12, 0xAB}},
    };
    for (const PixelCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TranslateOne(c.local, c.remote, c.pixel), c.bytes);
    }
}

TEST(PixelTranslation, ChannelTablesScaleToNearest)
{
    struct ScaleCase {
        uint32_t inMax;
        uint32_t outMax;
        std::vector<std::pair<int, uint32_t>> values;
    };
    const ScaleCase cases[] = {
        {31, 255, {{0, 0}, {1, 8}, {15, 123}, {16, 132}, {30, 247}, {31, 255}}},
        {255, 31, {{4, 0}, {127, 15}, {128, 16}, {255, 31}}},
        {255, 7, {{0, 0}, {18, 0}, {19, 1}, {255, 7}}},
        {63, 0, {{0, 0}, {63, 0}}},
    };
    for (const ScaleCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.inMax) + " to " + std::to_string(c.outMax));
        std::vector<uint32> table(c.inMax + 1, 0xDEADBEEF);
        BuildChannel(c.inMax, table.data(), c.outMax, 0, false);
        for (const auto& v : c.values) {
            EXPECT_EQ(table[v.first], v.second) << "input " << v.first;
        }
    }
}

TEST(PixelTranslation, ChannelTablesShiftModulo32AndReverse)
{
    std::vector<uint32> wide(256);
    BuildChannel(255, wide.data(), 255, 40, false);
    EXPECT_EQ(wide[1], 1u << 8);
    BuildChannel(255, wide.data(), 255, 16, true);
    EXPECT_EQ(wide[0x12], 0x00001200u);  // 0x00120000 with its bytes reversed

    std::vector<uint16> narrow(32);
    BuildChannel(31, narrow.data(), 31, 12, false);
    EXPECT_EQ(narrow[31], 0xF000);  // the top bit falls off the 16-bit entry
    BuildChannel(31, narrow.data(), 31, 11, true);
    EXPECT_EQ(narrow[31], 0x00F8);

    std::vector<uint8> bytes(32);
    BuildChannel(31, bytes.data(), 7, 5, true);  // 8-bit entries are never reversed
    EXPECT_EQ(bytes[31], 0xE0);
}

enum Kind { Copy, Single, Channel };

struct ChoiceCase {
    const char* name;
    PixelFormat local;
    PixelFormat remote;
    Kind kind;
    int in;
    int out;
    bool fixed8Output;
    bool faster;  // a table-free or fixed-layout translator replaces the table one
};

TEST(TranslatorChoice, PicksTheTranslatorForEachPairOfFormats)
{
    PixelFormat deeper = Server32();
    deeper.depth = 24;
    PixelFormat big16 = Server16();
    big16.bigEndian = 1;
    PixelFormat otherEndian332 = Rgb332();
    otherEndian332.bigEndian = 1;
    const ChoiceCase cases[] = {
        {"same 32-bit format", Server32(), Server32(), Copy, 0, 0, false, false},
        {"same 16-bit format", Server16(), Server16(), Copy, 0, 0, false, false},
        {"32-bit big-endian", Server32(), Rgb888(1), Channel, 2, 2, false, true},
        {"32-bit differing only in depth", Server32(), deeper, Channel, 2, 2, false, true},
        {"32 to 565", Server32(), Rgb565(0), Channel, 2, 1, false, true},
        {"32 to 332", Server32(), Rgb332(), Channel, 2, 0, false, true},
        {"32 to colour map", Server32(), ColourMap8(), Channel, 2, 0, true, true},
        {"16 to 32", Server16(), Rgb888(0), Single, 1, 2, false, false},
        {"16 to 565 big-endian", Server16(), Rgb565(1), Single, 1, 1, false, false},
        {"16 to colour map", Server16(), ColourMap8(), Single, 1, 0, true, false},
        {"16-bit big-endian", Server16(), big16, Single, 1, 1, false, true},
        {"8-bit formats ignore byte order", Rgb332(), otherEndian332, Copy, 0, 0, false, false},
        {"palette to palette", Server8(), ColourMap8(), Copy, 0, 0, false, false},
    };
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(c.name);
        RawEncoder encoder;
        encoder.SetLocalFormat(c.local, 640, 480);
        ASSERT_TRUE(encoder.SetRemoteFormat(c.remote));
        PixelTranslator expected = &CopyTranslator;
        if (c.kind == Single) {
            expected = SingleTableTranslators[c.in][c.out];
        } else if (c.kind == Channel) {
            expected = ChannelTableTranslators[c.in][c.out];
        }
        if (c.faster) {
            EXPECT_NE(encoder.Translator(), expected);
            expected = FasterTranslator(c.local, encoder.OutputFormat(), expected);
        }
        EXPECT_EQ(encoder.Translator(), expected);
        if (c.kind != Copy) {
            EXPECT_NE(encoder.TranslationTable(), nullptr);
        }
        EXPECT_TRUE(SamePixelFormat(encoder.OutputFormat(), c.fixed8Output ? Fixed8BitFormat : c.remote));
        EXPECT_TRUE(SamePixelFormat(encoder.RemoteFormat(), c.remote));
    }
}

TEST(TranslatorChoice, RefusesFormatsItCannotProduce)
{
    const struct {
        const char* name;
        PixelFormat local;
        PixelFormat remote;
    } cases[] = {
        {"24-bit viewer", Server32(), MakeFormat(24, 24, 0, 1, 255, 255, 255, 16, 8, 0)},
        {"16-bit colour-map viewer", Server32(), MakeFormat(16, 16, 0, 0, 0, 0, 0, 0, 0, 0)},
        {"no format yet", Server32(), MakeFormat(0, 0, 0, 0, 0, 0, 0, 0, 0, 0)},
        {"24-bit server", MakeFormat(24, 24, 0, 1, 255, 255, 255, 16, 8, 0), Rgb888(0)},
        {"16-bit palette server", MakeFormat(16, 16, 0, 0, 255, 255, 255, 0, 0, 0), Rgb888(0)},
        {"4-bit server", MakeFormat(4, 4, 0, 0, 255, 255, 255, 0, 0, 0), ColourMap8()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawEncoder encoder;
        encoder.SetLocalFormat(c.local, 640, 480);
        EXPECT_FALSE(encoder.SetRemoteFormat(c.remote));
    }
}

TEST(TranslatorChoice, RefusalKeepsThePreviousTranslator)
{
    RawEncoder encoder;
    EXPECT_FALSE(encoder.SetLocalFormat(Server32(), 640, 480));  // no viewer format yet
    ASSERT_TRUE(encoder.SetRemoteFormat(Rgb565(0)));
    const PixelTranslator chosen = encoder.Translator();
    const void* table = encoder.TranslationTable();

    const PixelFormat refused = MakeFormat(24, 24, 0, 1, 255, 255, 255, 16, 8, 0);
    EXPECT_FALSE(encoder.SetRemoteFormat(refused));
    EXPECT_EQ(encoder.Translator(), chosen);
    EXPECT_EQ(encoder.TranslationTable(), table);
    EXPECT_TRUE(SamePixelFormat(encoder.OutputFormat(), refused));

    // Copying keeps whatever table was built before.
    ASSERT_TRUE(encoder.SetRemoteFormat(Server32()));
    EXPECT_EQ(encoder.Translator(), &CopyTranslator);
    EXPECT_EQ(encoder.TranslationTable(), table);
}

// Every translator over a rectangle inside a larger frame: rows are followed correctly and each
// pixel is the one the single-pixel path gives.
TEST(PixelTranslation, TranslatesRectanglesRowByRow)
{
    const struct {
        const char* name;
        PixelFormat local;
        PixelFormat remote;
    } cases[] = {
        {"32 copy", Server32(), Server32()},   {"32 to 32 BE", Server32(), Rgb888(1)},
        {"32 to 16", Server32(), Rgb565(0)},   {"32 to 8", Server32(), Rgb332()},
        {"16 to 32", Server16(), Rgb888(0)},   {"16 to 16 BE", Server16(), Rgb565(1)},
        {"16 to map", Server16(), ColourMap8()}, {"16 copy", Server16(), Server16()},
        {"8 true-colour to 32", Rgb332(), Rgb888(0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int bpp = c.local.bitsPerPixel / 8;
        Frame frame(13, 7, bpp);
        uint32_t seed = 12345;
        for (int y = 0; y < frame.height; ++y) {
            for (int x = 0; x < frame.width; ++x) {
                seed = seed * 1103515245u + 12345u;
                frame.Set(x, y, seed >> 8);
            }
        }
        RawEncoder encoder;
        encoder.SetLocalFormat(c.local, frame.width, frame.height);
        ASSERT_TRUE(encoder.SetRemoteFormat(c.remote));
        const Rect rect = MakeRect(3, 2, 11, 6);
        const int outBpp = encoder.OutputFormat().bitsPerPixel / 8;
        std::vector<uint8_t> out(8 * 4 * outBpp + 1, 0xEE);
        encoder.TranslateRect(frame.Data(), out.data(), rect);
        EXPECT_EQ(out.back(), 0xEE) << "wrote past the rectangle";
        for (int y = rect.top; y < rect.bottom; ++y) {
            for (int x = rect.left; x < rect.right; ++x) {
                uint32_t pixel = 0;
                std::memcpy(&pixel, frame.Data() + (y * frame.width + x) * bpp, bpp);
                const std::vector<uint8_t> one = TranslateOne(c.local, c.remote, pixel);
                const size_t at = ((y - rect.top) * 8 + (x - rect.left)) * outBpp;
                ASSERT_EQ(std::vector<uint8_t>(out.begin() + at, out.begin() + at + outBpp), one)
                    << "pixel " << x << ", " << y;
            }
        }
    }
}

// The faster translators against the table translator they replace, over the same table: every
// value of a 16-bit input, and a million random values of a 32-bit input (top byte included),
// with the corner values, for each common pair of formats.
TEST(PixelTranslation, FasterTranslatorsGiveTheTablesPixels)
{
    const PixelFormat depth24 = MakeFormat(32, 24, 0, 1, 255, 255, 255, 16, 8, 0);
    const PixelFormat big32 = MakeFormat(32, 32, 1, 1, 255, 255, 255, 16, 8, 0);
    const PixelFormat bgr = MakeFormat(32, 24, 0, 1, 255, 255, 255, 0, 8, 16);
    const PixelFormat rgb555 = MakeFormat(16, 15, 0, 1, 31, 31, 31, 10, 5, 0);
    const PixelFormat rgb555Big = MakeFormat(16, 15, 1, 1, 31, 31, 31, 10, 5, 0);
    const PixelFormat big16 = MakeFormat(16, 16, 1, 1, 31, 31, 31, 10, 5, 0);
    const struct {
        const char* name;
        PixelFormat local;
        PixelFormat remote;
    } cases[] = {
        {"32 to depth 24", Server32(), depth24},
        {"32 to 32 big-endian", Server32(), big32},
        {"32 to depth 24 big-endian", Server32(), Rgb888(1)},
        {"32 to blue-green-red", Server32(), bgr},
        {"32 to 565", Server32(), Rgb565(0)},
        {"32 to 565 big-endian", Server32(), Rgb565(1)},
        {"32 to 555", Server32(), rgb555},
        {"32 to 555 big-endian", Server32(), rgb555Big},
        {"32 to 332", Server32(), Rgb332()},
        {"32 to colour map", Server32(), ColourMap8()},
        // Component bits shifted beyond the pixel's size are lost, as in the tables.
        {"32 to 16 with red beyond 16 bits", Server32(), MakeFormat(16, 16, 0, 1, 255, 15, 7, 12, 4, 0)},
        {"32 to 8 with red beyond 8 bits", Server32(), MakeFormat(8, 8, 1, 1, 7, 7, 7, 6, 3, 0)},
        {"32 to 16 with a 10-bit maximum", Server32(), MakeFormat(16, 16, 1, 1, 1023, 7, 7, 6, 3, 0)},
        {"16 to depth 15", Server16(), rgb555},
        {"16 to big-endian", Server16(), big16},
        {"565 to big-endian", Rgb565(0), Rgb565(1)},
        {"332 to depth 7", Rgb332(), MakeFormat(8, 7, 0, 1, 7, 7, 3, 5, 2, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawEncoder encoder;
        encoder.SetLocalFormat(c.local, 1, 1);
        ASSERT_TRUE(encoder.SetRemoteFormat(c.remote));
        const PixelFormat& output = encoder.OutputFormat();
        const int in = SizeIndex(c.local.bitsPerPixel);
        const int out = SizeIndex(output.bitsPerPixel);
        const PixelTranslator tablePath = c.local.bitsPerPixel == 32 || c.local.bitsPerPixel == 8
                                              ? ChannelTableTranslators[in][out]
                                              : SingleTableTranslators[in][out];
        const PixelTranslator fast = encoder.Translator();
        ASSERT_NE(fast, tablePath);
        ASSERT_EQ(fast, FasterTranslator(c.local, output, tablePath));

        std::vector<uint8_t> source;
        const int inBytes = c.local.bitsPerPixel / 8;
        if (inBytes < 4) {
            const uint32_t values = 1u << c.local.bitsPerPixel;
            source.resize(values * inBytes);
            for (uint32_t v = 0; v < values; ++v) {
                std::memcpy(&source[v * inBytes], &v, inBytes);  // little-endian host
            }
        } else {
            const uint32_t corners[] = {0u, 0xFFFFFFFFu, 0x00FFFFFFu, 0xFF000000u, 0x00FF00FFu,
                                        0x0000FF00u, 0x80808080u, 0x7F7F7F7Fu};
            std::mt19937 random(2024);
            std::vector<uint32_t> values(corners, corners + 8);
            while (values.size() < (1u << 20)) {
                values.push_back(static_cast<uint32_t>(random()));
            }
            source.resize(values.size() * 4);
            std::memcpy(source.data(), values.data(), source.size());
        }
        // Rows of 509 pixels two pixels apart, so that row ends and short rows are crossed.
        const int32 width = 509;
        const int32 rowBytes = (width + 2) * inBytes;
        const int32 height = static_cast<int32>(source.size() / rowBytes);
        const size_t outBytes = static_cast<size_t>(width) * height * (output.bitsPerPixel / 8);
        std::vector<uint8_t> want(outBytes, 0xA5);
        std::vector<uint8_t> got(outBytes, 0x5A);
        tablePath(encoder.TranslationTable(), c.local, output, source.data(), want.data(),
                  rowBytes, width, height);
        fast(encoder.TranslationTable(), c.local, output, source.data(), got.data(), rowBytes,
             width, height);
        ASSERT_EQ(got, want);
        // And pixel by pixel over one whole row, remainder included, without row gaps.
        const int32 all = static_cast<int32>(source.size() / inBytes);
        std::vector<uint8_t> wantRow(static_cast<size_t>(all) * (output.bitsPerPixel / 8), 0xA5);
        std::vector<uint8_t> gotRow(wantRow.size(), 0x5A);
        tablePath(encoder.TranslationTable(), c.local, output, source.data(), wantRow.data(),
                  all * inBytes, all, 1);
        fast(encoder.TranslationTable(), c.local, output, source.data(), gotRow.data(),
             all * inBytes, all, 1);
        ASSERT_EQ(gotRow, wantRow);
    }
}

TEST(PixelTranslation, PaletteServerGivesTrueColourViewersThePaletteColours)
{
    const ColourMapEntry colours[3] = {{255, 0, 0}, {0, 128, 255}, {16, 16, 16}};
    RawEncoder encoder;
    encoder.SetLocalPalette(colours, 3);
    encoder.SetLocalFormat(Server8(), 4, 1);
    ASSERT_TRUE(encoder.SetRemoteFormat(Rgb565(1)));
    EXPECT_EQ(encoder.Translator(), SingleTableTranslators[0][1]);
    Frame frame(4, 1, 1);
    for (int i = 0; i < 4; ++i) {
        frame.Set(i, 0, i);
    }
    std::vector<uint8_t> out(8);
    encoder.TranslateRect(frame.Data(), out.data(), MakeRect(0, 0, 4, 1));
    // Big-endian 5-6-5: red 31; green 32 and blue 31; grey 2, 4, 2; index 3 has no colour.
    EXPECT_EQ(out, (std::vector<uint8_t>{0xF8, 0x00, 0x04, 0x1F, 0x10, 0x82, 0x00, 0x00}));
}

TEST(Fixed8BitFormat, ColourMapMatchesThePixelValues)
{
    EXPECT_TRUE(SamePixelFormat(Fixed8BitFormat, MakeFormat(8, 8, 0, 1, 7, 7, 3, 0, 3, 6)));
    ColourMapEntry map[Fixed8BitColourCount];
    GetFixed8BitColourMap(map);
    EXPECT_EQ(map[0].red + map[0].green + map[0].blue, 0);
    EXPECT_EQ(map[0x27].red, 255);
    EXPECT_EQ(map[0x27].green, 146);
    EXPECT_EQ(map[0x27].blue, 0);
    EXPECT_EQ(map[0xC0].blue, 255);
    EXPECT_EQ(map[0xFF].red + map[0xFF].green + map[0xFF].blue, 3 * 255);
    // Each colour of the map, sent through the server's translation, comes back as its index.
    for (int i = 0; i < Fixed8BitColourCount; ++i) {
        const uint32_t rgb = (uint32_t(map[i].red) << 16) | (map[i].green << 8) | map[i].blue;
        EXPECT_EQ(TranslateOne(Server32(), ColourMap8(), rgb), std::vector<uint8_t>{uint8_t(i)});
    }
}

}  // namespace
