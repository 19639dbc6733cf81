// The Hextile encoder's own choices, byte for byte: background and foreground, subrectangle
// growth, the raw fallback and the state carried from tile to tile.
#include "screen/HextileEncoder.h"
#include "support/HextileDecoder.h"
#include "support/TestFormats.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testsupport::ColourMap8;
using testsupport::Frame;
using testsupport::Server32;
using testsupport::Server8;
using Bytes = std::vector<uint8_t>;

const uint32_t A = 0x00112233;
const uint32_t B = 0x00AABBCC;
const uint32_t C = 0x00445566;

Bytes Le(uint32_t v)
{
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& p : parts) {
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

// Encodes rect of frame; the output block is exactly RequiredBufferSize, so an overrun shows.
struct Encoding {
    Bytes header;
    Bytes body;
    testsupport::DecodedRectangle decoded;
};

Encoding Encode(const Frame& frame, const PixelFormat& local, const PixelFormat& remote,
                const Rect& rect)
{
    HextileEncoder encoder;
    encoder.Init();
    encoder.SetLocalFormat(local, frame.width, frame.height);
    EXPECT_TRUE(encoder.SetRemoteFormat(remote));
    const int32 size = encoder.RequiredBufferSize(rect.right - rect.left, rect.bottom - rect.top);
    Bytes out(size);
    const int32 n = encoder.EncodeRect(frame.Data(), out.data(), rect);
    EXPECT_LE(n, size);
    out.resize(n);
    Encoding e;
    e.header.assign(out.begin(), out.begin() + 12);
    e.body.assign(out.begin() + 12, out.end());
    std::string error;
    EXPECT_TRUE(testsupport::DecodeRectangle(out.data(), out.size(), remote.bitsPerPixel / 8,
                                             &e.decoded, &error))
        << error;
    EXPECT_EQ(e.decoded.length, out.size());
    return e;
}

Encoding Encode32(const Frame& frame)
{
    return Encode(frame, Server32(), Server32(), MakeRect(0, 0, frame.width, frame.height));
}

std::vector<int> Subencodings(const Encoding& e)
{
    std::vector<int> s;
    for (const auto& t : e.decoded.tiles) {
        s.push_back(t.subencoding);
    }
    return s;
}

TEST(HextileEncoder, SolidRectangleSpecifiesItsBackgroundOnce)
{
    Frame frame(32, 16, 4);
    frame.Fill(0, 0, 32, 16, A);
    const Encoding e = Encode32(frame);
    EXPECT_EQ(e.header, (Bytes{0, 0, 0, 0, 0, 32, 0, 16, 0, 0, 0, 5}));
    EXPECT_EQ(e.body, Cat({{0x02}, Le(A), {0x00}}));
    // The next rectangle starts afresh.
    EXPECT_EQ(Encode32(frame).body, e.body);
}

TEST(HextileEncoder, TwoColourTiles)
{
    const struct {
        const char* name;
        void (*paint)(Frame*);
        Bytes body;
    } cases[] = {
        {"a 4 x 2 block on a background",
         [](Frame* f) {
             f->Fill(0, 0, 16, 16, A);
             f->Fill(3, 5, 4, 2, B);
         },
         Cat({{0x0E}, Le(A), Le(B), {0x01, 0x35, 0x31}})},
        {"equal counts take the second colour as background",
         [](Frame* f) {
             f->Fill(0, 0, 16, 8, A);
             f->Fill(0, 8, 16, 8, B);
         },
         Cat({{0x0E}, Le(B), Le(A), {0x01, 0x00, 0xF7}})},
        {"an L whose two growths tie starts with the vertical one",
         [](Frame* f) {
             f->Fill(0, 0, 16, 16, A);
             f->Fill(2, 3, 1, 4, B);
             f->Fill(2, 3, 4, 1, B);
         },
         Cat({{0x0E}, Le(A), Le(B), {0x02, 0x23, 0x03, 0x33, 0x20}})},
        {"a subrectangle covers pixels an earlier one covered: a cross is two",
         [](Frame* f) {
             f->Fill(0, 0, 16, 16, A);
             f->Fill(7, 0, 1, 16, B);
             f->Fill(0, 5, 16, 1, B);
         },
         Cat({{0x0E}, Le(A), Le(B), {0x02, 0x70, 0x0F, 0x05, 0xF0}})},
        {"a wider block grows horizontally first",
         [](Frame* f) {
             f->Fill(0, 0, 16, 16, A);
             f->Fill(1, 1, 6, 2, B);
             f->Fill(1, 3, 1, 3, B);
         },
         Cat({{0x0E}, Le(A), Le(B), {0x02, 0x11, 0x51, 0x13, 0x02}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Frame frame(16, 16, 4);
        c.paint(&frame);
        EXPECT_EQ(Encode32(frame).body, c.body);
    }
}

TEST(HextileEncoder, ColouredSubrectanglesCarryTheirPixels)
{
    Frame frame(16, 16, 4);
    frame.Fill(0, 0, 16, 16, A);
    frame.Fill(0, 0, 2, 1, B);
    frame.Fill(15, 15, 1, 1, C);
    EXPECT_EQ(Encode32(frame).body,
              Cat({{0x1A}, Le(A), {0x02}, Le(B), {0x00, 0x10}, Le(C), {0xFF, 0x00}}));
}

// The first two colours met are rare ones; the most frequent colour is the background all the
// same.
TEST(HextileEncoder, BackgroundIsTheMostFrequentOfTheFirstColours)
{
    const uint32_t D = 0x00778899;
    Frame frame(16, 16, 4);
    frame.Fill(0, 0, 16, 16, D);
    frame.Set(0, 0, B);
    frame.Set(1, 0, C);
    EXPECT_EQ(Encode32(frame).body,
              Cat({{0x1A}, Le(D), {0x02}, Le(B), {0x00, 0x00}, Le(C), {0x10, 0x00}}));
}

TEST(HextileEncoder, EdgeTilesAreSmallerAndPositionedWithinThemselves)
{
    Frame frame(17, 17, 4);
    frame.Fill(0, 0, 17, 17, A);
    frame.Set(16, 5, B);
    frame.Set(3, 16, B);
    frame.Set(16, 16, B);
    const Encoding e = Encode32(frame);
    ASSERT_EQ(e.decoded.tiles.size(), 4u);
    const int sizes[4][2] = {{16, 16}, {1, 16}, {16, 1}, {1, 1}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(e.decoded.tiles[i].width, sizes[i][0]);
        EXPECT_EQ(e.decoded.tiles[i].height, sizes[i][1]);
    }
    // Solid A; B at (0, 5) of the narrow tile; the foreground carries to the low tile, whose B
    // is at (3, 0); the corner is solid B.
    EXPECT_EQ(e.body, Cat({{0x02}, Le(A), {0x0C}, Le(B), {0x01, 0x05, 0x00}, {0x08, 0x01, 0x30, 0x00},
                           {0x02}, Le(B)}));
}

TEST(HextileEncoder, ForegroundSurvivesSolidTilesButNotColouredOnes)
{
    Frame frame(80, 16, 4);
    frame.Fill(0, 0, 80, 16, A);
    for (int tile : {0, 2, 4}) {
        frame.Fill(tile * 16 + 4, 4, 3, 3, B);
    }
    frame.Fill(3 * 16 + 1, 1, 2, 2, B);
    frame.Fill(3 * 16 + 9, 9, 2, 2, C);
    const Encoding e = Encode32(frame);
    EXPECT_EQ(Subencodings(e), (std::vector<int>{0x0E, 0x00, 0x08, 0x18, 0x0C}));
}

TEST(HextileEncoder, CheckerboardAtEightBitsGoesRaw)
{
    Frame frame(32, 16, 1);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            frame.Set(x, y, (x + y) % 2 ? 1 : 2);
        }
    }
    frame.Fill(16, 0, 16, 16, 1);
    const Encoding e = Encode(frame, Server8(), ColourMap8(), MakeRect(0, 0, 32, 16));
    Bytes raw;
    for (int y = 0; y < 16; ++y) {
        raw.insert(raw.end(), frame.bytes.begin() + y * 32, frame.bytes.begin() + y * 32 + 16);
    }
    // Equal counts made 1 the background the raw tile tried; the solid tile after it names its
    // background again all the same.
    EXPECT_EQ(e.body, Cat({{0x01}, raw, {0x02, 0x01}}));
}

// Tiles whose subrectangles fit the raw size only when the colours in front of them are not
// counted: they are sent raw, so the rectangle never outgrows RequiredBufferSize.
TEST(HextileEncoder, TilesNeverTakeMoreThanTheirRawForm)
{
    struct Case {
        const char* name;
        int bytesPerPixel;
        int foregroundPixels;  // 8-bit: isolated foreground pixels on a background
        int expectedSubencoding;
    };
    const Case cases[] = {
        {"8 bits, 126 isolated pixels", 1, 126, 0x0E},
        {"8 bits, 127 isolated pixels", 1, 127, 0x01},
        {"32 bits, 169 coloured pixels", 4, 169, 0x1A},
        {"32 bits, 170 coloured pixels", 4, 170, 0x01},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int side = 64;
        Frame frame(side, side, c.bytesPerPixel);
        for (int ty = 0; ty < side; ty += 16) {
            for (int tx = 0; tx < side; tx += 16) {
                if (c.bytesPerPixel == 1) {
                    // A checkerboard of 128 foreground pixels, less those not wanted.
                    int left = c.foregroundPixels;
                    for (int i = 0; i < 256; ++i) {
                        const int x = i % 16;
                        const int y = i / 16;
                        const bool foreground = (x + y) % 2 == 1 && left > 0;
                        left -= foreground ? 1 : 0;
                        frame.Set(tx + x, ty + y, foreground ? 7 : 3);
                    }
                } else {
                    // The first three pixels differ, so the second one is the background; every
                    // other pixel is a colour of its own unless it is background.
                    const uint32_t background = 0x00ABCDEF;
                    int others = c.foregroundPixels;
                    for (int i = 0; i < 256; ++i) {
                        const bool other = i != 1 && others > 0;
                        others -= other ? 1 : 0;
                        frame.Set(tx + i % 16, ty + i / 16, other ? 0x00010000u * (i + 1) : background);
                    }
                }
            }
        }
        const PixelFormat format = c.bytesPerPixel == 1 ? Server8() : Server32();
        const Encoding e = Encode(frame, format, c.bytesPerPixel == 1 ? ColourMap8() : format,
                                  MakeRect(0, 0, side, side));
        ASSERT_EQ(e.decoded.tiles.size(), 16u);
        EXPECT_EQ(e.decoded.tiles[0].subencoding, c.expectedSubencoding);
        EXPECT_EQ(e.decoded.pixels, frame.bytes);
    }
}

TEST(HextileEncoder, RequiredBufferSizeAddsOneBytePerTile)
{
    HextileEncoder encoder;
    encoder.SetLocalFormat(Server32(), 640, 480);
    ASSERT_TRUE(encoder.SetRemoteFormat(testsupport::Rgb565(0)));
    EXPECT_EQ(encoder.RequiredBufferSize(640, 480), 614412 + 41 * 31);
    EXPECT_EQ(encoder.RequiredBufferSize(15, 15), 15 * 15 * 2 + 12 + 1);
    EXPECT_EQ(encoder.RectangleCount(MakeRect(0, 0, 640, 480)), 1);
    ASSERT_TRUE(encoder.SetRemoteFormat(Server32()));
    EXPECT_EQ(encoder.RequiredBufferSize(16384, 16384), 1073741824 + 12 + 1025 * 1025);
}

}  // namespace
