// Every encoded rectangle decodes, with an independent decoder, to exactly the translated
// pixels: captured screens and random few-colour pictures, for 8-, 16- and 32-bit viewers of
// both byte orders, and never longer than RequiredBufferSize.
#include "screen/HextileEncoder.h"
#include "screen/RawEncoder.h"
#include "support/HextileDecoder.h"
#include "support/TestFormats.h"
#include "support/TestScreens.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace testsupport;

struct Viewer {
    const char* name;
    PixelFormat format;
};

const Viewer Viewers[] = {
    {"32-bit little-endian", Rgb888(0)}, {"32-bit big-endian", Rgb888(1)},
    {"16-bit little-endian", Rgb565(0)}, {"16-bit big-endian", Rgb565(1)},
    {"8-bit true colour", Rgb332()},     {"8-bit colour map", ColourMap8()},
};

void CheckRoundTrip(Encoder* encoder, const uint8_t* frame, const Rect& rect)
{
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    const int bpp = encoder->OutputFormat().bitsPerPixel / 8;
    std::vector<uint8_t> expected(static_cast<size_t>(width) * height * bpp);
    encoder->TranslateRect(frame, expected.data(), rect);

    // Exactly the size promised, so that any overrun is caught by the sanitizers.
    std::vector<uint8_t> out(encoder->RequiredBufferSize(width, height));
    const int32 n = encoder->EncodeRect(frame, out.data(), rect);
    ASSERT_GE(n, 12);
    ASSERT_LE(static_cast<size_t>(n), out.size());

    DecodedRectangle decoded;
    std::string error;
    ASSERT_TRUE(DecodeRectangle(out.data(), static_cast<size_t>(n), bpp, &decoded, &error)) << error;
    EXPECT_EQ(decoded.length, static_cast<size_t>(n));
    EXPECT_EQ(decoded.x, rect.left);
    EXPECT_EQ(decoded.y, rect.top);
    EXPECT_EQ(decoded.width, width);
    EXPECT_EQ(decoded.height, height);
    ASSERT_TRUE(decoded.pixels == expected) << "decoded pixels differ";
}

void CheckAllViewers(const PixelFormat& local, const uint8_t* frame, int frameWidth,
                     int frameHeight, const std::vector<Rect>& rects)
{
    for (const Viewer& viewer : Viewers) {
        SCOPED_TRACE(viewer.name);
        HextileEncoder hextile;
        RawEncoder raw;
        for (Encoder* encoder : {static_cast<Encoder*>(&hextile), static_cast<Encoder*>(&raw)}) {
            encoder->Init();
            encoder->SetLocalFormat(local, frameWidth, frameHeight);
            ASSERT_TRUE(encoder->SetRemoteFormat(viewer.format));
            for (const Rect& rect : rects) {
                SCOPED_TRACE(::testing::Message() << "rect " << rect.left << "," << rect.top
                                                  << " - " << rect.right << "," << rect.bottom);
                CheckRoundTrip(encoder, frame, rect);
            }
        }
    }
}

TEST(HextileRoundTrip, CapturedScreens)
{
    const std::vector<Rect> rects = {
        MakeRect(0, 0, TestScreenWidth, TestScreenHeight),
        MakeRect(5, 3, 5 + 517, 3 + 301),
        MakeRect(1000, 700, TestScreenWidth, TestScreenHeight),
        MakeRect(32, 366, 81, 381),
    };
    for (const char* name : {"desktop", "hmi", "photo", "terminal"}) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> screen = LoadTestScreen(name);
        ASSERT_FALSE(screen.empty()) << TestScreenPath(name);
        CheckAllViewers(Server32(), screen.data(), TestScreenWidth, TestScreenHeight, rects);
    }
}

TEST(HextileRoundTrip, CapturedScreenOnSixteenBitServer)
{
    const std::vector<uint8_t> screen = LoadTestScreen("desktop");
    ASSERT_FALSE(screen.empty());
    Frame frame(TestScreenWidth, TestScreenHeight, 2);
    for (int i = 0; i < TestScreenWidth * TestScreenHeight; ++i) {
        const uint8_t* p = &screen[i * 4];
        frame.Set(i % TestScreenWidth, i / TestScreenWidth,
                  ((p[2] >> 3) << 10) | ((p[1] >> 3) << 5) | (p[0] >> 3));
    }
    CheckAllViewers(Server16(), frame.Data(), frame.width, frame.height,
                    {MakeRect(0, 0, TestScreenWidth, TestScreenHeight), MakeRect(7, 9, 300, 200)});
}

// Pictures of a few colours in blocks, runs and specks: the shapes where background,
// foreground and subrectangle choices matter.
TEST(HextileRoundTrip, RandomFewColourPictures)
{
    std::mt19937 random(20240611);
    const int width = 160;
    const int height = 120;
    for (int picture = 0; picture < 12; ++picture) {
        SCOPED_TRACE(::testing::Message() << "picture " << picture);
        const int colours = 1 + picture % 5;
        std::vector<uint32_t> palette;
        for (int i = 0; i < colours; ++i) {
            palette.push_back(random() & 0x00FFFFFF);
        }
        auto colour = [&] { return palette[random() % palette.size()]; };
        Frame frame(width, height, 4);
        frame.Fill(0, 0, width, height, palette[0]);
        for (int i = 0; i < 60; ++i) {
            const int x = random() % width;
            const int y = random() % height;
            const int w = 1 + random() % std::min(40, width - x);
            const int h = 1 + random() % std::min(40, height - y);
            frame.Fill(x, y, w, h, colour());
        }
        for (int i = 0; i < 300; ++i) {
            frame.Set(random() % width, random() % height, colour());
        }
        std::vector<Rect> rects = {MakeRect(0, 0, width, height)};
        for (int i = 0; i < 6; ++i) {
            const int x = random() % (width - 1);
            const int y = random() % (height - 1);
            rects.push_back(MakeRect(x, y, x + 1 + random() % (width - x - 1),
                                     y + 1 + random() % (height - y - 1)));
        }
        CheckAllViewers(Server32(), frame.Data(), width, height, rects);
    }
}

// Shapes where subrectangles cross what earlier ones covered (crosses, frames, stairs), tiles
// of more colours than the background is chosen among, and every width of an edge tile.
TEST(HextileRoundTrip, CrossingShapesAndEveryEdgeTileWidth)
{
    const int width = 48;
    const int height = 34;
    const uint32_t colours[] = {0x00102030, 0x00A0B0C0, 0x00FF0000, 0x0000FF00,
                                0x000000FF, 0x00FFFF00, 0x0000FFFF, 0x00FF00FF};
    Frame frame(width, height, 4);
    frame.Fill(0, 0, width, height, colours[0]);
    // A cross and a frame in the first tile, stairs in the second, and in the third a few
    // rare colours met before the most frequent ones.
    frame.Fill(7, 0, 1, 16, colours[1]);
    frame.Fill(0, 5, 16, 1, colours[1]);
    frame.Fill(2, 9, 10, 6, colours[2]);
    frame.Fill(3, 10, 8, 4, colours[0]);
    for (int i = 0; i < 16; ++i) {
        frame.Fill(16 + i, i, 16 - i, 1, colours[3 + i % 2]);
    }
    for (int i = 0; i < 16 * 16; ++i) {
        frame.Set(32 + i % 16, i / 16, colours[i < 6 ? 2 + i : (i * 7 / 16) % 2 ? 6 : 7]);
    }
    // Below: every colour in vertical and horizontal stripes over the edge tiles' rows.
    for (int y = 16; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            frame.Set(x, y, colours[(x / (1 + y % 3) + y / 4) % 8]);
        }
    }
    std::vector<Rect> rects;
    for (int w = 1; w <= width; ++w) {
        rects.push_back(MakeRect(0, 0, w, height));
        rects.push_back(MakeRect(width - w, 3, width, 3 + 1 + w % 17));
    }
    CheckAllViewers(Server32(), frame.Data(), width, height, rects);
}

}  // namespace
