// The client buffer over host screens whose pixels the test writes: capture, tile comparison
// against the viewer's copy and encoding of the changed tiles, end to end.
#include "geometry/RectList.h"
#include "geometry/Region.h"
#include "screen/ClientBuffer.h"
#include "screen/RawEncoder.h"
#include "screen/ScreenGrabber.h"
#include "support/Environment.h"
#include "support/HextileDecoder.h"
#include "support/TestFormats.h"
#include "support/TestScreens.h"

#include <gtest/gtest.h>

#include "screen/ChangeWatcher.h"
#include "support/WatcherPicture.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace testsupport;

class ScreenFile {
public:
    ScreenFile()
        : path(fs::temp_directory_path() /
               ("vts-clientbuffer-screen-" +
                std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name()))
    {
    }
    ~ScreenFile()
    {
        std::error_code ignored;
        fs::remove(path, ignored);
        fs::remove(path.string() + ".pal", ignored);
    }
    // Replaced whole, so a capture never sees half a frame.
    void Write(const std::vector<uint8_t>& bytes, const std::string& suffix = "") const
    {
        const std::string target = path.string() + suffix;
        const std::string fresh = target + ".new";
        std::ofstream(fresh, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        std::rename(fresh.c_str(), target.c_str());
    }
    std::string Setting(int w, int h, int d) const
    {
        return "file:" + path.string() + ":" + std::to_string(w) + "x" + std::to_string(h) + "x" +
               std::to_string(d);
    }

private:
    fs::path path;
};

std::vector<Rect> RectsOf(const Region& region)
{
    std::vector<Rect> rects;
    RectList list;
    if (region.ToRectList(&list)) {
        Rect r;
        for (bool more = list.First(&r); more; more = list.Next(&r)) {
            rects.push_back(r);
        }
    }
    return rects;
}

TEST(ClientBufferScreen, PaletteServerServesBothKindsOfViewer)
{
    const int w = 16;
    const int h = 2;
    ScreenFile file;
    std::vector<uint8_t> palette(256 * 3);
    for (int i = 0; i < 256; ++i) {
        palette[i * 3 + 0] = static_cast<uint8_t>(i);
        palette[i * 3 + 1] = static_cast<uint8_t>(255 - i);
        palette[i * 3 + 2] = static_cast<uint8_t>(i * 7);
    }
    file.Write(palette, ".pal");
    std::vector<uint8_t> indexes(w * h);
    for (int i = 0; i < w * h; ++i) {
        indexes[i] = static_cast<uint8_t>(i * 9);
    }
    file.Write(indexes);
    ScopedEnvironment screen("VTS_SCREEN", file.Setting(w, h, 8));
    ScreenGrabber grabber(false);
    ASSERT_EQ(grabber.Format().trueColour, 0);

    ClientBuffer buffer(&grabber);
    ASSERT_TRUE(buffer.SetClientFormat(grabber.Format()));
    const Rect whole = MakeRect(0, 0, w, h);
    ChangeWatcher watcher(&grabber);
    watcher.StartLooking();
    ASSERT_TRUE(testsupport::WaitForFreshLook(&watcher));
    // The virtual screen moves: the picture stays as this look left it.
    ASSERT_TRUE(watcher.Stop(5000));

    // A colour-map viewer gets the indexes as they are.
    ASSERT_TRUE(buffer.SetClientFormat(ColourMap8()));
    EXPECT_FALSE(buffer.UsesFixed8BitColourMap());
    testsupport::CollectingSink sink;
    ASSERT_TRUE(buffer.EncodeRect(&watcher, whole, &sink));
    ASSERT_TRUE(buffer.Flush(&sink));
    ASSERT_EQ(sink.bytes.size(), size_t(12 + w * h));
    EXPECT_EQ(std::vector<uint8_t>(sink.bytes.begin() + 12, sink.bytes.end()), indexes);

    // A true-colour viewer gets the palette's colours scaled to its maxima.
    ASSERT_TRUE(buffer.SetClientFormat(Rgb565(0)));
    sink.bytes.clear();
    ASSERT_TRUE(buffer.EncodeRect(&watcher, whole, &sink));
    ASSERT_TRUE(buffer.Flush(&sink));
    ASSERT_EQ(sink.bytes.size(), size_t(12 + w * h * 2));
    for (int i = 0; i < w * h; ++i) {
        const int index = indexes[i];
        const int r = (palette[index * 3] * 31 + 127) / 255;
        const int g = (palette[index * 3 + 1] * 63 + 127) / 255;
        const int b = (palette[index * 3 + 2] * 31 + 127) / 255;
        const uint16_t expected = static_cast<uint16_t>((r << 11) | (g << 5) | b);
        uint16_t got;
        std::memcpy(&got, sink.bytes.data() + 12 + i * 2, 2);
        EXPECT_EQ(got, expected) << "pixel " << i << ", index " << index;
    }
}

// Forced to 8 bits on a true-colour display, the screen has no system palette: true-colour
// viewers get the colours of the grabber's own colour map.
TEST(ClientBufferScreen, ForcedEightBitScreenGivesTrueColourViewersItsColours)
{
    ScopedEnvironment screen("VTS_SCREEN", std::string("virtual:64x48x16"));
    ScreenGrabber grabber(true);
    ASSERT_EQ(grabber.Format().bitsPerPixel, 8);
    ColourMapEntry colours[256];
    ASSERT_EQ(grabber.GetColourMap(0, 256, colours), 256);

    ClientBuffer buffer(&grabber);
    ASSERT_TRUE(buffer.SetClientFormat(grabber.Format()));
    ASSERT_TRUE(buffer.SetClientFormat(Rgb888(0)));
    const Rect whole = MakeRect(0, 0, grabber.Width(), grabber.Height());
    ChangeWatcher watcher(&grabber);
    watcher.StartLooking();
    ASSERT_TRUE(testsupport::WaitForFreshLook(&watcher));
    // The virtual screen moves: the picture stays as this look left it.
    ASSERT_TRUE(watcher.Stop(5000));
    const std::vector<uint8_t> picture = testsupport::PictureOf(&watcher);
    testsupport::CollectingSink sink;
    ASSERT_TRUE(buffer.EncodeRect(&watcher, whole, &sink));
    ASSERT_TRUE(buffer.Flush(&sink));
    ASSERT_EQ(sink.bytes.size(), size_t(12 + grabber.Width() * grabber.Height() * 4));
    bool anyColour = false;
    for (int i = 0; i < grabber.Width() * grabber.Height(); ++i) {
        const ColourMapEntry& c = colours[picture[i]];
        const uint32_t expected = (uint32_t(c.red) << 16) | (c.green << 8) | c.blue;
        uint32_t got;
        std::memcpy(&got, sink.bytes.data() + 12 + i * 4, 4);
        ASSERT_EQ(got, expected) << "pixel " << i;
        anyColour |= got != 0;
    }
    EXPECT_TRUE(anyColour);
}

}  // namespace

namespace {

// On a screen 1000 pixels wide a rectangle a third as wide would round up to more pixels per
// band than a full-width band has: its bands are made lower instead, and every rectangle
// goes out whole, row after row, as many rectangles as announced.
TEST(ClientBufferScreen, NarrowRectanglesOfAnOddWidthFitTheBuffers)
{
    ScopedEnvironment screen("VTS_SCREEN", std::string("virtual:1000x300x32"));
    ScreenGrabber grabber(false);
    ChangeWatcher watcher(&grabber);
    watcher.StartLooking();
    ASSERT_TRUE(testsupport::WaitForFreshLook(&watcher));
    ASSERT_TRUE(watcher.Stop(5000));
    for (int32 encoding : {5, 16}) {
        ClientBuffer buffer(&grabber);
        ASSERT_TRUE(buffer.SetClientFormat(Rgb888(0)));
        ASSERT_TRUE(buffer.SelectEncoder(encoding));
        for (int width : {1, 65, 341, 500, 999, 1000}) {
            SCOPED_TRACE(::testing::Message() << "encoding " << encoding << ", width " << width);
            const Rect rect = MakeRect(0, 0, width, grabber.Height());
            testsupport::CollectingSink sink;
            ASSERT_TRUE(buffer.EncodeRect(&watcher, rect, &sink));
            ASSERT_TRUE(buffer.Flush(&sink));
            for (int32 n : sink.sends) {
                EXPECT_LE(n, buffer.OutputSize());
            }
            if (encoding != 16) {
                EXPECT_EQ(buffer.RectangleCount(rect), 1);
                continue;
            }
            // ZRLE: one rectangle per band, each with its length.
            size_t at = 0;
            int rows = 0;
            int count = 0;
            while (at + 16 <= sink.bytes.size()) {
                const uint8_t* h = sink.bytes.data() + at;
                EXPECT_EQ(h[2] << 8 | h[3], rows);
                EXPECT_EQ(h[4] << 8 | h[5], width);
                rows += h[6] << 8 | h[7];
                const size_t length = size_t(h[12]) << 24 | size_t(h[13]) << 16 |
                                      size_t(h[14]) << 8 | h[15];
                at += 16 + length;
                ++count;
            }
            EXPECT_EQ(at, sink.bytes.size());
            EXPECT_EQ(rows, grabber.Height());
            EXPECT_EQ(count, buffer.RectangleCount(rect));
        }
    }
}

}  // namespace
