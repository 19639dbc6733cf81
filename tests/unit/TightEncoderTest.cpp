// Tight rectangles decode, with an independent decoder that keeps four inflate streams as a
// viewer does, to the pixels a Raw encoder translates: exactly for fill, palette, copy and
// gradient, within JPEG's error for JPEG. Pictures are made to call for each kind at 8, 16
// and 32 bits per pixel; the captured screens go through whole at every compress level.
#include "screen/RawEncoder.h"
#include "screen/TightEncoder.h"
#include "support/TestFormats.h"
#include "support/TestScreens.h"
#include "support/TightDecoder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace testsupport;

// One connection's encoder with the levels its viewer asked for, and the viewer's decoder.
class Connection {
public:
    Connection(const PixelFormat& local, int width, int height, const PixelFormat& viewer,
               int compressLevel = -1, int qualityLevel = -1)
        : width(width)
    {
        options.compressLevel = compressLevel;
        options.qualityLevel = qualityLevel;
        encoder.reset(new TightEncoder(&options));
        encoder->Init();
        encoder->SetLocalFormat(local, width, height);
        ok = encoder->SetRemoteFormat(viewer);
        reference.SetLocalFormat(local, width, height);
        ok = ok && reference.SetRemoteFormat(viewer);
    }

    // Encodes rect into a buffer of exactly the promised size, decodes every rectangle and
    // returns the decoded pixels of rect; expected gets the Raw encoder's.
    std::vector<uint8_t> RoundTrip(const uint8_t* frame, const Rect& rect,
                                   std::vector<uint8_t>* expected)
    {
        const int w = rect.right - rect.left;
        const int h = rect.bottom - rect.top;
        const PixelFormat& out = encoder->OutputFormat();
        const int bytes = out.bitsPerPixel / 8;
        expected->assign(static_cast<size_t>(w) * h * bytes, 0);
        reference.TranslateRect(frame, expected->data(), rect);

        std::vector<uint8_t> buffer(encoder->RequiredBufferSize(w, h));
        const int32 n = encoder->EncodeRect(frame, buffer.data(), rect);
        EXPECT_GT(n, 12);
        EXPECT_LE(static_cast<size_t>(n), buffer.size());
        bytesSent = n;
        std::vector<uint8_t> picture(static_cast<size_t>(width) * rect.bottom * bytes, 0);
        rects.clear();
        std::string error;
        const bool decoded = decoder.DecodeRectangles(buffer.data(), static_cast<size_t>(n),
                                                      encoder->RectangleCount(rect), out, width,
                                                      &picture, &rects, &error);
        EXPECT_TRUE(decoded) << error;
        std::vector<uint8_t> pixels(expected->size());
        for (int y = 0; y < h; ++y) {
            std::memcpy(pixels.data() + static_cast<size_t>(y) * w * bytes,
                        picture.data() + (static_cast<size_t>(rect.top + y) * width + rect.left) * bytes,
                        static_cast<size_t>(w) * bytes);
        }
        return pixels;
    }

    TightOptions options;
    std::unique_ptr<TightEncoder> encoder;
    RawEncoder reference;
    TightDecoder decoder;
    std::vector<TightRect> rects;
    int width;
    int bytesSent = 0;
    bool ok = false;
};

// The largest difference of any colour component, on a 0 .. 255 scale.
int LargestError(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, const PixelFormat& f)
{
    const int bytes = f.bitsPerPixel / 8;
    int worst = 0;
    for (size_t i = 0; i + bytes <= a.size(); i += bytes) {
        uint32_t va = 0;
        uint32_t vb = 0;
        for (int k = 0; k < bytes; ++k) {
            const int byte = f.bigEndian ? k : bytes - 1 - k;
            va = (va << 8) | a[i + byte];
            vb = (vb << 8) | b[i + byte];
        }
        const int maxes[3] = {f.redMax, f.greenMax, f.blueMax};
        const int shifts[3] = {f.redShift, f.greenShift, f.blueShift};
        for (int c = 0; c < 3; ++c) {
            const int ca = static_cast<int>((va >> shifts[c]) & maxes[c]) * 255 / maxes[c];
            const int cb = static_cast<int>((vb >> shifts[c]) & maxes[c]) * 255 / maxes[c];
            worst = std::max(worst, std::abs(ca - cb));
        }
    }
    return worst;
}

enum class Picture { Solid, TwoColours, FortyColours, Noise, Ramp };

// A 0x00RRGGBB frame of the server's 32-bit format.
Frame MakePicture(Picture picture, int width, int height)
{
    Frame frame(width, height, 4);
    std::mt19937 random(7);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint32_t v = 0;
            switch (picture) {
            case Picture::Solid:
                v = 0x3366CC;
                break;
            case Picture::TwoColours:
                v = ((x / 3 + y / 2) % 3 == 0) ? 0xFFFFFF : 0x101010;
                break;
            case Picture::FortyColours:
                v = 0x050709u * static_cast<uint32_t>(((x / 4) * 7 + (y / 4) * 3) % 40);
                break;
            case Picture::Noise:
                v = random() & 0xFFFFFF;
                break;
            case Picture::Ramp:
                v = (static_cast<uint32_t>(x * 4 % 256) << 16) |
                    (static_cast<uint32_t>(y * 4 % 256) << 8) |
                    static_cast<uint32_t>((x + y) * 2 % 256);
                break;
            }
            frame.Set(x, y, v);
        }
    }
    return frame;
}

struct KindCase {
    const char* name;
    PixelFormat viewer;
    Picture picture;
    int qualityLevel;
    TightKind expected;
    int colours;  // of a palette
};

// 8-bit viewers get no indexed palette (no smaller than the pixels), no gradient and no JPEG.
const KindCase KindCases[] = {
    {"fill, 32-bit", Rgb888(0), Picture::Solid, -1, TightKind::Fill, 0},
    {"fill, 16-bit", Rgb565(1), Picture::Solid, -1, TightKind::Fill, 0},
    {"fill, 8-bit colour map", ColourMap8(), Picture::Solid, -1, TightKind::Fill, 0},
    {"bitmap, 32-bit", Rgb888(1), Picture::TwoColours, -1, TightKind::Palette, 2},
    {"bitmap, 32-bit depth 32", Server32(), Picture::TwoColours, -1, TightKind::Palette, 2},
    {"bitmap, 16-bit", Rgb565(0), Picture::TwoColours, -1, TightKind::Palette, 2},
    {"bitmap, 8-bit", Rgb332(), Picture::TwoColours, -1, TightKind::Palette, 2},
    {"palette, 32-bit", Rgb888(0), Picture::FortyColours, -1, TightKind::Palette, 40},
    {"palette, 16-bit big-endian", Rgb565(1), Picture::FortyColours, -1, TightKind::Palette, 40},
    {"palette, 32-bit with JPEG asked", Rgb888(0), Picture::FortyColours, 5, TightKind::Palette, 40},
    {"copy instead of palette, 8-bit", Rgb332(), Picture::FortyColours, -1, TightKind::Copy, 0},
    {"copy, 32-bit noise", Rgb888(0), Picture::Noise, -1, TightKind::Copy, 0},
    {"copy, 32-bit depth 32 noise", Server32(), Picture::Noise, -1, TightKind::Copy, 0},
    {"copy, 16-bit noise", Rgb565(0), Picture::Noise, -1, TightKind::Copy, 0},
    {"copy, 8-bit noise", Rgb332(), Picture::Noise, -1, TightKind::Copy, 0},
    {"copy, 8-bit ramp with JPEG asked", Rgb332(), Picture::Ramp, 5, TightKind::Copy, 0},
    {"gradient, 32-bit", Rgb888(0), Picture::Ramp, -1, TightKind::Gradient, 0},
    {"gradient, 32-bit big-endian", Rgb888(1), Picture::Ramp, -1, TightKind::Gradient, 0},
    {"gradient, 32-bit depth 32", Server32(), Picture::Ramp, -1, TightKind::Gradient, 0},
    {"gradient, 16-bit", Rgb565(0), Picture::Ramp, -1, TightKind::Gradient, 0},
    {"gradient, 16-bit big-endian", Rgb565(1), Picture::Ramp, -1, TightKind::Gradient, 0},
    {"JPEG, 32-bit", Rgb888(0), Picture::Ramp, 5, TightKind::Jpeg, 0},
    {"JPEG, 32-bit big-endian", Rgb888(1), Picture::Ramp, 9, TightKind::Jpeg, 0},
    {"JPEG, 16-bit", Rgb565(0), Picture::Ramp, 0, TightKind::Jpeg, 0},
};

TEST(TightEncoderTest, EachKindOfTileDecodesToThePicture)
{
    for (const KindCase& c : KindCases) {
        SCOPED_TRACE(c.name);
        const Frame frame = MakePicture(c.picture, 64, 64);
        Connection connection(Server32(), 64, 64, c.viewer, -1, c.qualityLevel);
        ASSERT_TRUE(connection.ok);
        std::vector<uint8_t> expected;
        const std::vector<uint8_t> decoded =
            connection.RoundTrip(frame.Data(), MakeRect(0, 0, 64, 64), &expected);
        ASSERT_EQ(connection.rects.size(), 1u);
        const TightRect& rect = connection.rects[0];
        EXPECT_EQ(rect.encoding, 7);
        EXPECT_EQ(static_cast<int>(rect.kind), static_cast<int>(c.expected));
        if (c.expected == TightKind::Palette) {
            EXPECT_EQ(rect.colours, c.colours);
        }
        if (c.expected == TightKind::Jpeg) {
            EXPECT_LE(LargestError(decoded, expected, connection.encoder->OutputFormat()), 40);
        } else {
            EXPECT_TRUE(decoded == expected) << "decoded pixels differ";
        }
    }
}

// Each stream is reset with the rectangle that first uses it, and only then; a new encoder
// for the same viewer (a new SetEncodings) starts its streams again.
TEST(TightEncoderTest, StreamsAreResetOnFirstUseOnly)
{
    const Frame two = MakePicture(Picture::TwoColours, 64, 64);
    const Frame noise = MakePicture(Picture::Noise, 64, 64);
    const Frame forty = MakePicture(Picture::FortyColours, 64, 64);
    const Frame ramp = MakePicture(Picture::Ramp, 64, 64);
    Connection connection(Server32(), 64, 64, Rgb888(0));
    struct Step {
        const Frame* frame;
        int stream;
        uint8_t resets;
    };
    const Step steps[] = {{&two, 1, 0x2},  {&two, 1, 0},     {&noise, 0, 0x1}, {&forty, 2, 0x4},
                          {&noise, 0, 0}, {&ramp, 3, 0x8}, {&ramp, 3, 0},    {&forty, 2, 0}};
    for (const Step& step : steps) {
        std::vector<uint8_t> expected;
        const auto decoded = connection.RoundTrip(step.frame->Data(), MakeRect(0, 0, 64, 64), &expected);
        ASSERT_EQ(connection.rects.size(), 1u);
        EXPECT_EQ(connection.rects[0].stream, step.stream);
        EXPECT_EQ(connection.rects[0].resets, step.resets);
        EXPECT_TRUE(decoded == expected);
    }
    // The same viewer's decoder, a new encoder: its first use of stream 1 resets it again.
    TightOptions options{-1, -1};
    TightEncoder again(&options);
    again.Init();
    again.SetLocalFormat(Server32(), 64, 64);
    ASSERT_TRUE(again.SetRemoteFormat(Rgb888(0)));
    std::vector<uint8_t> buffer(again.RequiredBufferSize(64, 64));
    const int32 n = again.EncodeRect(two.Data(), buffer.data(), MakeRect(0, 0, 64, 64));
    std::vector<uint8_t> picture(64 * 64 * 4);
    std::vector<TightRect> rects;
    std::string error;
    ASSERT_TRUE(connection.decoder.DecodeRectangles(buffer.data(), n, 1, Rgb888(0), 64, &picture,
                                                    &rects, &error))
        << error;
    EXPECT_EQ(rects[0].resets, 0x2);
}

// Rectangles are cut into tiles of at most 256 columns and 16384 pixels, each its own
// rectangle; data under 12 bytes goes out as it is.
TEST(TightEncoderTest, LargeRectanglesSplitAndSmallDataStaysUncompressed)
{
    const int width = 2100;
    const int height = 40;
    const Frame frame = MakePicture(Picture::FortyColours, width, height);
    Connection connection(Server32(), width, height, Rgb565(0));
    std::vector<uint8_t> expected;
    auto decoded = connection.RoundTrip(frame.Data(), MakeRect(0, 0, width, height), &expected);
    EXPECT_TRUE(decoded == expected);
    EXPECT_EQ(connection.encoder->RectangleCount(MakeRect(0, 0, width, height)), 9);
    ASSERT_EQ(connection.rects.size(), 9u);
    for (const TightRect& r : connection.rects) {
        EXPECT_LE(r.width, TightEncoder::MaxTileWidth);
        EXPECT_LE(r.width * r.height, TightEncoder::MaxTilePixels);
    }
    EXPECT_EQ(connection.encoder->RectangleCount(MakeRect(0, 0, 1, 20000)), 2);
    EXPECT_EQ(connection.encoder->RectangleCount(MakeRect(0, 0, 100, 100)), 1);

    // A 5 x 2 bitmap is two bytes of data.
    const Frame small = MakePicture(Picture::TwoColours, 5, 2);
    Connection tiny(Server32(), 5, 2, Rgb888(0));
    decoded = tiny.RoundTrip(small.Data(), MakeRect(0, 0, 5, 2), &expected);
    EXPECT_TRUE(decoded == expected);
    ASSERT_EQ(tiny.rects.size(), 1u);
    EXPECT_EQ(tiny.rects[0].kind, TightKind::Palette);
    EXPECT_FALSE(tiny.rects[0].compressed);
}

struct ScreenCase {
    const char* screen;
    PixelFormat viewer;
};

// Every captured screen, whole, at every compress level and at 8, 16 and 32 bits: exact, and
// the higher levels no larger than the fastest.
TEST(TightEncoderTest, CapturedScreensAreExactAtEveryCompressLevel)
{
    const ScreenCase cases[] = {{"desktop", Rgb888(0)}, {"desktop", Rgb565(1)},
                                {"desktop", Rgb332()},  {"hmi", Server32()},
                                {"terminal", Rgb888(1)}, {"photo", Rgb565(0)}};
    for (const ScreenCase& c : cases) {
        const std::vector<uint8_t> screen = LoadTestScreen(c.screen);
        ASSERT_FALSE(screen.empty()) << c.screen;
        int fastest = 0;
        for (int level : {-1, 0, 1, 5, 9}) {
            SCOPED_TRACE(std::string(c.screen) + " at level " + std::to_string(level));
            Connection connection(Server32(), TestScreenWidth, TestScreenHeight, c.viewer, level);
            ASSERT_TRUE(connection.ok);
            std::vector<uint8_t> expected;
            const auto decoded = connection.RoundTrip(
                screen.data(), MakeRect(0, 0, TestScreenWidth, TestScreenHeight), &expected);
            EXPECT_TRUE(decoded == expected) << "decoded pixels differ";
            if (level == 0) {
                fastest = connection.bytesSent;
            } else if (level == 9) {
                EXPECT_LE(connection.bytesSent, fastest);
            }
        }
    }
}

// With a quality level the photograph goes out as JPEG: smaller and less exact the lower the
// level; the drawn screens stay exact.
TEST(TightEncoderTest, QualityLevelsTradeBytesForError)
{
    const std::vector<uint8_t> photo = LoadTestScreen("photo");
    ASSERT_FALSE(photo.empty());
    const Rect whole = MakeRect(0, 0, TestScreenWidth, TestScreenHeight);
    int previousBytes = 0;
    int previousError = 1000;
    for (int quality : {0, 4, 9}) {
        SCOPED_TRACE("quality " + std::to_string(quality));
        Connection connection(Server32(), TestScreenWidth, TestScreenHeight, Rgb888(0), -1, quality);
        std::vector<uint8_t> expected;
        const auto decoded = connection.RoundTrip(photo.data(), whole, &expected);
        for (const TightRect& r : connection.rects) {
            ASSERT_EQ(r.kind, TightKind::Jpeg);
        }
        const int error = LargestError(decoded, expected, Rgb888(0));
        EXPECT_GT(connection.bytesSent, previousBytes);
        EXPECT_LE(error, previousError);
        previousBytes = connection.bytesSent;
        previousError = error;
    }
    EXPECT_LT(previousBytes, static_cast<int>(photo.size() / 4));

    for (const char* name : {"desktop", "hmi", "terminal"}) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> screen = LoadTestScreen(name);
        Connection connection(Server32(), TestScreenWidth, TestScreenHeight, Rgb888(0), -1, 6);
        std::vector<uint8_t> expected;
        const auto decoded = connection.RoundTrip(screen.data(), whole, &expected);
        EXPECT_TRUE(decoded == expected) << "a drawn screen went out lossy";
    }

    // Changed areas come in small rectangles too: the desktop's wallpaper and icons in
    // pieces of the sizes change detection finds stay exact; the photograph's go JPEG.
    const std::vector<uint8_t> desktop = LoadTestScreen("desktop");
    for (const auto& size : {std::make_pair(32, 32), std::make_pair(64, 32), std::make_pair(96, 64)}) {
        SCOPED_TRACE(std::to_string(size.first) + " x " + std::to_string(size.second));
        Connection connection(Server32(), TestScreenWidth, TestScreenHeight, Rgb888(0), -1, 6);
        int lossy = 0;
        for (int y = 0; y + size.second <= TestScreenHeight; y += size.second) {
            for (int x = 0; x + size.first <= TestScreenWidth; x += size.first) {
                std::vector<uint8_t> expected;
                const Rect piece = MakeRect(x, y, x + size.first, y + size.second);
                lossy += connection.RoundTrip(desktop.data(), piece, &expected) != expected;
            }
        }
        EXPECT_EQ(lossy, 0);
        std::vector<uint8_t> expected;
        connection.RoundTrip(photo.data(), MakeRect(512, 384, 512 + size.first, 384 + size.second),
                             &expected);
        EXPECT_EQ(connection.rects[0].kind, TightKind::Jpeg);
    }
}

}  // namespace
