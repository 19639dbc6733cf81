// The screen grabber on whatever display the build has (the host's default virtual screen, or
// GDI under Wine): what holds for every display.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "screen/ScreenGrabber.h"

namespace {

TEST(ScreenGrabberOnTheDefaultDisplay, DescribesItsGeometryConsistently)
{
    ScreenGrabber g(false);
    ASSERT_GT(g.Width(), 0);
    ASSERT_GT(g.Height(), 0);
    EXPECT_TRUE(g.HasBitmap());
    EXPECT_EQ(g.FrameBufferSize(), g.Width() * g.Height() * (g.Format().bitsPerPixel / 8));
    EXPECT_EQ(g.ScreenRect().right - g.ScreenRect().left, g.Width());
    EXPECT_EQ(g.ScreenRect().bottom - g.ScreenRect().top, g.Height());
    EXPECT_STREQ(g.DesktopName(), "ZYRK");

    ServerInitHeader header;
    std::memset(&header, 0xFF, sizeof(header));
    g.GetServerInit(&header);
    EXPECT_EQ(header.framebufferWidth, g.Width());
    EXPECT_EQ(header.framebufferHeight, g.Height());
    EXPECT_TRUE(SamePixelFormat(header.format, g.Format()));
    EXPECT_EQ(header.nameLength, 4u);
}

TEST(ScreenGrabberOnTheDefaultDisplay, CapturesOnlyInsideTheRectangle)
{
    ScreenGrabber g(false);
    const size_t size = static_cast<size_t>(g.FrameBufferSize());
    // Guard bytes after the frame buffer catch a copy past its end.
    std::vector<uint8_t> frame(size + 64, 0x5A);
    g.Capture(MakeRect(3, 4, 3, 9), frame.data());
    g.Capture(MakeRect(3, 4, 8, 4), frame.data());
    EXPECT_EQ(frame, std::vector<uint8_t>(size + 64, 0x5A));

    g.Capture(MakeRect(0, 0, g.Width(), g.Height()), frame.data());
    EXPECT_EQ(std::vector<uint8_t>(frame.begin() + size, frame.end()),
              std::vector<uint8_t>(64, 0x5A));

    if (g.Format().trueColour) {
        ColourMapEntry out[256];
        std::memset(out, 0x77, sizeof(out));
        EXPECT_EQ(g.GetColourMap(0, 256, out), 0);
        for (const ColourMapEntry& e : out) ASSERT_EQ(e.red, 0x7777);
    }
}

}  // namespace
