#include "screen/RawEncoder.h"
#include "support/HextileDecoder.h"
#include "support/TestFormats.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using testsupport::ColourMap8;
using testsupport::Frame;
using testsupport::Rgb565;
using testsupport::Rgb888;
using testsupport::Server32;

TEST(RawEncoder, WritesHeaderAndPixels)
{
    Frame frame(200, 100, 4);
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) {
            frame.Set(x, y, (x << 12) | y);
        }
    }
    RawEncoder encoder;
    encoder.Init();
    encoder.SetLocalFormat(Server32(), frame.width, frame.height);
    ASSERT_TRUE(encoder.SetRemoteFormat(Server32()));

    const Rect rect = MakeRect(10, 20, 110, 70);
    std::vector<uint8_t> out(encoder.RequiredBufferSize(100, 50));
    ASSERT_EQ(out.size(), 12u + 20000u);
    ASSERT_EQ(encoder.EncodeRect(frame.Data(), out.data(), rect), 12 + 20000);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 12),
              (std::vector<uint8_t>{0x00, 0x0A, 0x00, 0x14, 0x00, 0x64, 0x00, 0x32, 0, 0, 0, 0}));

    testsupport::DecodedRectangle decoded;
    std::string error;
    ASSERT_TRUE(testsupport::DecodeRectangle(out.data(), out.size(), 4, &decoded, &error)) << error;
    std::vector<uint8_t> expected;
    for (int y = rect.top; y < rect.bottom; ++y) {
        const uint8_t* row = frame.Data() + (y * frame.width + rect.left) * 4;
        expected.insert(expected.end(), row, row + 100 * 4);
    }
    EXPECT_EQ(decoded.pixels, expected);
    EXPECT_EQ(encoder.RectangleCount(rect), 1);
}

TEST(RawEncoder, EmptyRectangleIsHeaderOnly)
{
    Frame frame(8, 8, 4);
    RawEncoder encoder;
    encoder.SetLocalFormat(Server32(), 8, 8);
    ASSERT_TRUE(encoder.SetRemoteFormat(Rgb565(0)));
    std::vector<uint8_t> out(12, 0xEE);
    EXPECT_EQ(encoder.EncodeRect(frame.Data(), out.data(), MakeRect(3, 4, 3, 8)), 12);
    EXPECT_EQ(encoder.EncodeRect(frame.Data(), out.data(), MakeRect(3, 4, 7, 4)), 12);
    EXPECT_EQ(out[4] * 256 + out[5], 4);
    EXPECT_EQ(out[6] * 256 + out[7], 0);
    EXPECT_EQ(encoder.RectangleCount(MakeRect(3, 4, 7, 4)), 1);
}

TEST(RawEncoder, RequiredBufferSizeFollowsTheViewersDepth)
{
    RawEncoder encoder;
    encoder.SetLocalFormat(Server32(), 640, 480);
    ASSERT_TRUE(encoder.SetRemoteFormat(Rgb565(0)));
    EXPECT_EQ(encoder.RequiredBufferSize(640, 480), 614412);
    ASSERT_TRUE(encoder.SetRemoteFormat(Rgb888(0)));
    EXPECT_EQ(encoder.RequiredBufferSize(640, 480), 640 * 480 * 4 + 12);
}

// The largest host screen holds 2^28 pixels: counted in bits that passes 32 bits, in bytes it
// does not.
TEST(RawEncoder, SizesOfTheLargestScreenDoNotWrap)
{
    RawEncoder encoder;
    encoder.SetLocalFormat(Server32(), 16384, 16384);
    ASSERT_TRUE(encoder.SetRemoteFormat(Rgb565(0)));
    EXPECT_EQ(encoder.RequiredBufferSize(16384, 16384), 536870912 + 12);
    ASSERT_TRUE(encoder.SetRemoteFormat(Rgb888(0)));
    EXPECT_EQ(encoder.RequiredBufferSize(16384, 16384), 1073741824 + 12);

    // A viewer format without a usable server format translates nothing, so only the length
    // of the rectangle is computed here.
    RawEncoder unused;
    EXPECT_FALSE(unused.SetRemoteFormat(Rgb888(0)));
    std::vector<uint8_t> out(12);
    EXPECT_EQ(unused.EncodeRect(0, out.data(), MakeRect(0, 0, 16384, 16384)), 1073741824 + 12);
}

TEST(RawEncoder, ColourMapViewerOfTrueColourServerGetsOneBytePerPixel)
{
    Frame frame(4, 1, 4);
    frame.Set(0, 0, 0x00FF8000);
    frame.Set(1, 0, 0x00FFFFFF);
    frame.Set(2, 0, 0x00000000);
    frame.Set(3, 0, 0x000000FF);
    RawEncoder encoder;
    encoder.SetLocalFormat(Server32(), 4, 1);
    ASSERT_TRUE(encoder.SetRemoteFormat(ColourMap8()));
    std::vector<uint8_t> out(encoder.RequiredBufferSize(4, 1));
    ASSERT_EQ(encoder.EncodeRect(frame.Data(), out.data(), MakeRect(0, 0, 4, 1)), 16);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 12),
              (std::vector<uint8_t>{0, 0, 0, 0, 0, 4, 0, 1, 0, 0, 0, 0}));
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 12, out.end()),
              (std::vector<uint8_t>{0x27, 0xFF, 0x00, 0xC0}));
}

}  // namespace
