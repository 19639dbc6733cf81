// The pointer shape from a cursor's bitmaps, and its bytes in the three cursor
// pseudo-encodings, for monochrome and colour cursors and the defaults.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "rfb/CursorEncoding.h"
#include "screen/CursorShape.h"
#include "screen/ScreenGrabber.h"
#include "support/TestFormats.h"

namespace {

using Bytes = std::vector<uint8_t>;

void SetBit(uint8_t* mask, int x, int y)
{
    mask[y * CursorMaskRowBytes + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
}

// 4 x 2, hotspot (1, 1). Top row: AND 1 XOR 0 (clear), AND 0 XOR 0 (black), AND 0 XOR 1
// (white), AND 1 XOR 1 (inverted, shown black); bottom row all clear.
CursorShape Monochrome()
{
    static CursorBitmaps b;
    std::memset(&b, 0, sizeof b);
    b.width = 4;
    b.height = 2;
    b.hotX = 1;
    b.hotY = 1;
    for (int x : {0, 3}) SetBit(b.andMask, x, 0);
    for (int x = 0; x < 4; ++x) SetBit(b.andMask, x, 1);
    for (int x : {2, 3}) SetBit(b.xorMask, x, 0);
    static CursorShape s;
    CursorFromBitmaps(b, &s);
    return s;
}

// 3 x 1, hotspot (2, 0): a colour where AND is 0, clear over black where AND is 1, and an
// inverting white pixel (shown black).
CursorShape Colour()
{
    static CursorBitmaps b;
    std::memset(&b, 0, sizeof b);
    b.width = 3;
    b.height = 1;
    b.hotX = 2;
    b.hasColour = true;
    b.colour[0] = 0x00336699;
    b.colour[1] = 0x00000000;
    b.colour[2] = 0x00FFFFFF;
    SetBit(b.andMask, 1, 0);
    SetBit(b.andMask, 2, 0);
    static CursorShape s;
    CursorFromBitmaps(b, &s);
    return s;
}

// 2 x 1 with its own alpha: half-transparent red and fully transparent.
CursorShape WithAlpha()
{
    static CursorBitmaps b;
    std::memset(&b, 0, sizeof b);
    b.width = 2;
    b.height = 1;
    b.hasColour = true;
    b.hasAlpha = true;
    b.colour[0] = 0x80FF0000;
    b.colour[1] = 0x00FFFFFF;
    SetBit(b.andMask, 1, 0);
    static CursorShape s;
    CursorFromBitmaps(b, &s);
    return s;
}

CursorShape Default(CursorStyle style)
{
    static CursorShape s;
    MakeDefaultCursor(style, &s);
    return s;
}

Bytes Header(int x, int y, int w, int h, int32_t encoding)
{
    const uint32_t e = static_cast<uint32_t>(encoding);
    return {uint8_t(x >> 8), uint8_t(x), uint8_t(y >> 8), uint8_t(y), uint8_t(w >> 8), uint8_t(w),
            uint8_t(h >> 8), uint8_t(h), uint8_t(e >> 24), uint8_t(e >> 16), uint8_t(e >> 8),
            uint8_t(e)};
}

Bytes Cat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

PixelFormat Rgb565BigEndian()
{
    return testsupport::Rgb565(1);
}

PixelFormat Palette8()
{
    return testsupport::ColourMap8();
}

struct Case {
    const char* name;
    std::function<CursorShape()> shape;
    int32_t encoding;
    PixelFormat format;
    Bytes expected;
};

const ColourMapEntry* GreyMap()
{
    static ColourMapEntry map[256];
    for (int i = 0; i < 256; ++i) {
        map[i].red = map[i].green = map[i].blue = static_cast<uint16_t>(255 - i);
    }
    return map;
}

std::vector<Case> Cases()
{
    const PixelFormat xrgb = testsupport::Rgb888(0);
    return {
        {"MonochromeRich32", Monochrome, -239, xrgb,
         Cat(Header(1, 1, 4, 2, -239),
             {0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0,  // top row
              0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,            // bottom row
              0x70, 0x00})},
        {"MonochromeRich16BigEndian", Monochrome, -239, Rgb565BigEndian(),
         Cat(Header(1, 1, 4, 2, -239),
             {0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x70, 0x00})},
        // A colour-map viewer gets the nearest entries of its map: white is 0, black 255.
        {"MonochromeRichColourMap", Monochrome, -239, Palette8(),
         Cat(Header(1, 1, 4, 2, -239), {255, 255, 0, 255, 255, 255, 255, 255, 0x70, 0x00})},
        {"MonochromeX", Monochrome, -240, xrgb,
         Cat(Header(1, 1, 4, 2, -240), {0xFF, 0xFF, 0xFF, 0, 0, 0, 0x20, 0x00, 0x70, 0x00})},
        {"MonochromeAlpha", Monochrome, -314, xrgb,
         Cat(Header(1, 1, 4, 2, -314),
             Cat({0, 0, 0, 0},
                 {0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0xFF,
                  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}))},
        {"ColourRich32", Colour, -239, xrgb,
         Cat(Header(2, 0, 3, 1, -239), {0x99, 0x66, 0x33, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xA0})},
        {"ColourX", Colour, -240, xrgb,
         Cat(Header(2, 0, 3, 1, -240), {0xFF, 0xFF, 0xFF, 0, 0, 0, 0x00, 0xA0})},
        {"ColourAlpha", Colour, -314, xrgb,
         Cat(Header(2, 0, 3, 1, -314),
             {0, 0, 0, 0, 0x33, 0x66, 0x99, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0xFF})},
        // Premultiplied: half of full red is 0x80.
        {"OwnAlphaAlpha", WithAlpha, -314, xrgb,
         Cat(Header(0, 0, 2, 1, -314), {0, 0, 0, 0, 0x80, 0, 0, 0x80, 0, 0, 0, 0})},
        {"OwnAlphaRich32", WithAlpha, -239, xrgb,
         Cat(Header(0, 0, 2, 1, -239), {0, 0, 0xFF, 0, 0, 0, 0, 0, 0x80})},
        // The dot: a white disc in a black ring, 7 x 7 around its centre.
        {"DotX", [] { return Default(CursorStyleDot); }, -240, xrgb,
         Cat(Header(3, 3, 7, 7, -240),
             {0xFF, 0xFF, 0xFF, 0, 0, 0,
              0x00, 0x38, 0x7C, 0x7C, 0x7C, 0x38, 0x00,     // white
              0x38, 0x7C, 0xFE, 0xFE, 0xFE, 0x7C, 0x38})},  // visible
        {"NoneRich", [] { return Default(CursorStyleNone); }, -239, xrgb,
         Header(0, 0, 0, 0, -239)},
        {"NoneX", [] { return Default(CursorStyleNone); }, -240, xrgb, Header(0, 0, 0, 0, -240)},
        {"NoneAlpha", [] { return Default(CursorStyleNone); }, -314, xrgb,
         Cat(Header(0, 0, 0, 0, -314), {0, 0, 0, 0})},
    };
}

class CursorEncodingTest : public ::testing::TestWithParam<Case> {};

TEST_P(CursorEncodingTest, Bytes)
{
    const Case& c = GetParam();
    const CursorShape shape = c.shape();
    std::vector<uint8_t> out(CursorRectMaxBytes + 16, 0xEE);
    uint32 n = 0;
    switch (c.encoding) {
    case -239:
        n = WriteRichCursor(shape, c.format, c.format.trueColour ? nullptr : GreyMap(), out.data());
        break;
    case -240:
        n = WriteXCursor(shape, out.data());
        break;
    default:
        n = WriteAlphaCursor(shape, out.data());
        break;
    }
    EXPECT_EQ(Bytes(out.begin(), out.begin() + n), c.expected);
    EXPECT_EQ(out[n], 0xEE);
}

INSTANTIATE_TEST_SUITE_P(Shapes, CursorEncodingTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

TEST(CursorShape, ArrowHasItsHotspotAtTheTipAndFitsTheLargestRecord)
{
    CursorShape arrow;
    MakeDefaultCursor(CursorStyleArrow, &arrow);
    EXPECT_EQ(arrow.hotX, 0);
    EXPECT_EQ(arrow.hotY, 0);
    EXPECT_EQ(arrow.pixels[0], 0xFF000000u);
    EXPECT_GT(arrow.height, arrow.width);

    // A bitmap larger than the record is cut, its hotspot kept inside.
    static CursorBitmaps big;
    std::memset(&big, 0xFF, sizeof big);
    big.width = 200;
    big.height = 200;
    big.hotX = 150;
    big.hotY = -3;
    big.hasColour = false;
    big.hasAlpha = false;
    CursorShape cut;
    CursorFromBitmaps(big, &cut);
    EXPECT_EQ(cut.width, CursorMaxSide);
    EXPECT_EQ(cut.height, CursorMaxSide);
    EXPECT_EQ(cut.hotX, CursorMaxSide - 1);
    EXPECT_EQ(cut.hotY, 0);
    std::vector<uint8_t> out(CursorRectMaxBytes);
    EXPECT_LE(WriteRichCursor(cut, testsupport::Rgb888(0), nullptr, out.data()),
              uint32(CursorRectMaxBytes));
}

}  // namespace
