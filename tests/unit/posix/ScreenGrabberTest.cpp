// The screen grabber over the host displays, whose screens the tests choose.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <ostream>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "platform/posix/NativePixels.h"
#include "platform/posix/PosixDisplayTesting.h"
#include "platform/posix/VirtualInputSink.h"
#include "platform/posix/VirtualInputState.h"
#include "screen/Fixed8BitFormat.h"
#include "screen/ScreenGrabber.h"
#include "tests/unit/posix/HostScreenFixture.h"

using namespace hostscreen;

namespace {

const uint8_t Sentinel = 0xA5;

std::vector<uint8_t> Frame(const ScreenGrabber& g)
{
    return std::vector<uint8_t>(static_cast<size_t>(g.FrameBufferSize()), Sentinel);
}

std::vector<uint8_t> CaptureAll(ScreenGrabber& g)
{
    std::vector<uint8_t> frame = Frame(g);
    g.Capture(MakeRect(0, 0, g.Width(), g.Height()), frame.data());
    return frame;
}

struct FormatCase {
    const char* setting;
    bool force8Bit;
    int bitsPerPixel, depth, trueColour, redMax, greenMax, blueMax, redShift, greenShift,
        blueShift;
    bool hasBitmap;
};

// Names the case in test listings.
std::ostream& operator<<(std::ostream& out, const FormatCase& c)
{
    return out << '"' << c.setting << '"' << (c.force8Bit ? " forced" : "");
}

class GrabberFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(GrabberFormat, AnnouncesTheFormatOfItsDepth)
{
    const FormatCase& c = GetParam();
    ScopedScreen screen(c.setting);
    ScreenGrabber g(c.force8Bit);
    const PixelFormat& f = g.Format();
    EXPECT_EQ(f.bitsPerPixel, c.bitsPerPixel);
    EXPECT_EQ(f.depth, c.depth);
    EXPECT_EQ(f.bigEndian, 0);
    EXPECT_EQ(f.trueColour, c.trueColour);
    EXPECT_EQ(f.redMax, c.redMax);
    EXPECT_EQ(f.greenMax, c.greenMax);
    EXPECT_EQ(f.blueMax, c.blueMax);
    EXPECT_EQ(f.redShift, c.redShift);
    EXPECT_EQ(f.greenShift, c.greenShift);
    EXPECT_EQ(f.blueShift, c.blueShift);
    EXPECT_EQ(f.padding[0] | f.padding[1] | f.padding[2], 0);
    EXPECT_EQ(g.HasBitmap(), c.hasBitmap);

    EXPECT_EQ(g.Width(), 40);
    EXPECT_EQ(g.Height(), 30);
    EXPECT_EQ(g.FrameBufferSize(), 40 * 30 * (c.bitsPerPixel / 8));
    const Rect r = g.ScreenRect();
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right, 40);
    EXPECT_EQ(r.bottom, 30);
    EXPECT_STREQ(g.DesktopName(), "ZYRK");

    ServerInitHeader header;
    std::memset(&header, 0xFF, sizeof(header));
    g.GetServerInit(&header);
    EXPECT_EQ(header.framebufferWidth, 40);
    EXPECT_EQ(header.framebufferHeight, 30);
    EXPECT_TRUE(SamePixelFormat(header.format, f));
    EXPECT_EQ(header.nameLength, 4u);
}

INSTANTIATE_TEST_SUITE_P(
    Depths, GrabberFormat,
    ::testing::Values(
        FormatCase{"virtual:40x30x8", false, 8, 8, 0, 255, 255, 255, 0, 0, 0, true},
        FormatCase{"virtual:40x30x16", false, 16, 16, 1, 31, 31, 31, 10, 5, 0, true},
        FormatCase{"virtual:40x30x24", false, 24, 24, 1, 255, 255, 255, 16, 8, 0, true},
        FormatCase{"virtual:40x30x32", false, 32, 32, 1, 255, 255, 255, 16, 8, 0, true},
        FormatCase{"virtual:40x30x16", true, 8, 8, 0, 255, 255, 255, 0, 0, 0, true},
        FormatCase{"virtual:40x30x32", true, 8, 8, 0, 255, 255, 255, 0, 0, 0, true},
        FormatCase{"virtual:40x30x8", true, 8, 8, 0, 255, 255, 255, 0, 0, 0, true},
        // Below 8 bits no viewer can be served: the format is the display's, and there is
        // no bitmap to capture into unless the option forces 8 bits.
        FormatCase{"virtual:40x30x4", false, 4, 4, 0, 255, 255, 255, 0, 0, 0, false},
        FormatCase{"virtual:40x30x4", true, 8, 8, 0, 255, 255, 255, 0, 0, 0, true}));

TEST(ScreenGrabber, FullCaptureOfATestScreenPutsTheTopRowFirst)
{
    const std::string path = std::string(VTS_SCREENS_DIR) + "/desktop.xrgb";
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> expected((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
    ASSERT_EQ(expected.size(), 1024u * 768u * 4u);

    ScopedScreen screen(FileSetting(path, 1024, 768, 32));
    ScreenGrabber g(false);
    ASSERT_EQ(g.FrameBufferSize(), 1024 * 768 * 4);
    EXPECT_TRUE(CaptureAll(g) == expected);

    // A rectangle lands in the same place and nothing else is written.
    std::vector<uint8_t> frame = Frame(g);
    g.Capture(MakeRect(100, 200, 300, 260), frame.data());
    for (int y = 0; y < 768; ++y)
        for (int x = 0; x < 1024; ++x) {
            const size_t at = (static_cast<size_t>(y) * 1024 + x) * 4;
            const bool inside = x >= 100 && x < 300 && y >= 200 && y < 260;
            for (int b = 0; b < 4; ++b)
                if (frame[at + b] != (inside ? expected[at + b] : Sentinel))
                    FAIL() << "pixel " << x << "," << y;
        }
}

struct CaptureCase {
    const char* name;
    int depth;
    bool force8Bit;
    std::vector<uint8_t> screen;    // 3 x 2 pixels, top row first, the display's layout
    std::vector<uint8_t> expected;  // the frame buffer
    std::vector<uint8_t> pal = {};  // the palette file, if any
};

// Names the case in test listings.
std::ostream& operator<<(std::ostream& out, const CaptureCase& c)
{
    return out << '"' << c.name << '"';
}

class GrabberCapture : public ::testing::TestWithParam<CaptureCase> {};

TEST_P(GrabberCapture, ConvertsToTheServerFormat)
{
    const CaptureCase& c = GetParam();
    ScreenFolder folder;
    const std::string path = folder.Path("screen");
    WriteBytes(path, c.screen);
    if (!c.pal.empty()) WriteBytes(folder.Path("screen.pal"), c.pal);
    ScopedScreen screen(FileSetting(path, 3, 2, c.depth));
    ScreenGrabber g(c.force8Bit);
    EXPECT_EQ(CaptureAll(g), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, GrabberCapture,
    ::testing::Values(
        // 5-6-5 becomes 5-5-5: green loses its lowest bit.
        CaptureCase{"Rgb565", 16, false,
                    Words16({0xF800, 0x07E0, 0x001F, 0x8410, 0x0020, 0x0040}),
                    Words16({0x7C00, 0x03E0, 0x001F, 0x4210, 0x0000, 0x0020})},
        CaptureCase{"Bgr24", 24, false, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18},
                    {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}},
        // The unused byte of a screen pixel does not reach the frame buffer.
        CaptureCase{"Xrgb32", 32, false,
                    Words32({0xFF123456, 0x00ABCDEF, 0x7F000001, 0, 0xFFFFFFFF, 0x00808080}),
                    Words32({0x00123456, 0x00ABCDEF, 0x00000001, 0, 0x00FFFFFF, 0x00808080})},
        // Palette indexes arrive as they are, also where the palette holds one colour many
        // times.
        CaptureCase{"Palette8", 8, false, {0, 5, 215, 216, 255, 17}, {0, 5, 215, 216, 255, 17}},
        CaptureCase{"Palette8Repeats", 8, false, {0, 5, 215, 216, 255, 17},
                    {0, 5, 215, 216, 255, 17}, std::vector<uint8_t>(768, 0)},
        // Packed 4-bit indexes, high nibble first, come out one byte each.
        CaptureCase{"Packed4Forced", 4, true, {0x1F, 0x80, 0x3C, 0x5A}, {1, 15, 8, 3, 12, 5}},
        CaptureCase{"Packed1Forced", 1, true, {0xA0, 0x40}, {1, 0, 1, 0, 1, 0}}),
    [](const ::testing::TestParamInfo<CaptureCase>& info) { return info.param.name; });

struct NearestCase {
    const char* name;
    int depth;
    std::vector<uint8_t> screen;     // 3 x 2 pixels
    std::vector<uint32_t> expected;  // 0xRRGGBB of each pixel's colour-map entry
};

// Names the case in test listings.
std::ostream& operator<<(std::ostream& out, const NearestCase& c)
{
    return out << '"' << c.name << '"';
}

class GrabberForced : public ::testing::TestWithParam<NearestCase> {};

TEST_P(GrabberForced, MapsTrueColourToTheNearestColourOfTheMap)
{
    const NearestCase& c = GetParam();
    ScreenFolder folder;
    const std::string path = folder.Path("screen");
    WriteBytes(path, c.screen);
    ScopedScreen screen(FileSetting(path, 3, 2, c.depth));
    ScreenGrabber g(true);
    ColourMapEntry map[256];
    ASSERT_EQ(g.GetColourMap(0, 256, map), 256);
    const std::vector<uint8_t> frame = CaptureAll(g);
    for (size_t i = 0; i < c.expected.size(); ++i) {
        const ColourMapEntry& e = map[frame[i]];
        EXPECT_EQ((uint32_t(e.red) << 16) | (uint32_t(e.green) << 8) | e.blue, c.expected[i])
            << "pixel " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Colours, GrabberForced,
    ::testing::Values(
        // The map is the fixed one of 8 red, 8 green and 4 blue levels.
        NearestCase{"Xrgb32", 32,
                    Words32({0xFF0000, 0xFA0403, 0x707058, 0xFFFFFF, 0x0AB85A, 0x000000}),
                    {0xFF0000, 0xFF0000, 0x6D6D55, 0xFFFFFF, 0x00B655, 0x000000}},
        NearestCase{"Rgb565", 16, Words16({0xF800, 0x07E0, 0x001F, 0xFFFF, 0x0000, 0x3186}),
                    {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x000000, 0x242455}}),
    [](const ::testing::TestParamInfo<NearestCase>& info) { return info.param.name; });

TEST(ScreenGrabber, AChangedFileShowsAtTheNextCapture)
{
    ScreenFolder folder;
    const std::string path = folder.Path("screen");
    WriteBytes(path, Words32({1, 2, 3, 4}));
    ScopedScreen screen(FileSetting(path, 2, 2, 32));
    ScreenGrabber g(false);
    EXPECT_EQ(CaptureAll(g), Words32({1, 2, 3, 4}));

    WriteBytes(path, Words32({5, 6, 7, 8}));
    EXPECT_EQ(CaptureAll(g), Words32({5, 6, 7, 8}));

    ReplaceBytes(path, Words32({9, 10, 11, 12}));
    EXPECT_EQ(CaptureAll(g), Words32({9, 10, 11, 12}));

    // A file too short reads black past its end.
    WriteBytes(path, Words32({13, 14, 15}));
    EXPECT_EQ(CaptureAll(g), Words32({13, 14, 15, 0}));

    // Without a file there is nothing to transfer: the frame buffer keeps what it had.
    unlink(path.c_str());
    std::vector<uint8_t> frame = Words32({21, 22, 23, 24});
    g.Capture(MakeRect(0, 0, 2, 2), frame.data());
    EXPECT_EQ(frame, Words32({21, 22, 23, 24}));
}

// Where the bitmap's rows need no padding it is itself a frame buffer, which a transfer fills
// without a copy; elsewhere there is none and captures copy the rows.
TEST(ScreenGrabber, TransfersStraightIntoItsBitmapWhereRowsNeedNoPadding)
{
    ScreenFolder folder;
    const std::string path = folder.Path("screen");
    WriteBytes(path, Words32({1, 2, 3, 4, 5, 6}));
    {
        ScopedScreen screen(FileSetting(path, 3, 2, 32));
        ScreenGrabber g(false);
        ASSERT_NE(g.DirectFrameBuffer(), nullptr);
        ASSERT_TRUE(g.TransferDirect(MakeRect(0, 0, 3, 2)));
        const uint8_t* direct = g.DirectFrameBuffer();
        EXPECT_EQ(std::vector<uint8_t>(direct, direct + 24), Words32({1, 2, 3, 4, 5, 6}));

        WriteBytes(path, Words32({11, 12, 13, 14, 15, 16}));
        ASSERT_TRUE(g.TransferDirect(MakeRect(1, 1, 3, 2)));
        EXPECT_EQ(std::vector<uint8_t>(direct, direct + 24), Words32({1, 2, 3, 4, 15, 16}));
        EXPECT_FALSE(g.TransferDirect(MakeRect(1, 1, 4, 2)));
        EXPECT_FALSE(g.TransferDirect(MakeRect(1, 1, 1, 2)));
        // A capture leaves the bitmap holding what it copied.
        EXPECT_EQ(CaptureAll(g), Words32({11, 12, 13, 14, 15, 16}));
        EXPECT_EQ(std::vector<uint8_t>(direct, direct + 24), Words32({11, 12, 13, 14, 15, 16}));
    }
    const struct {
        int width, depth;
        bool force8Bit, direct;
    } layouts[] = {
        {3, 16, false, false}, {4, 16, false, true}, {3, 32, true, false}, {4, 32, true, true}};
    for (const auto& l : layouts) {
        SCOPED_TRACE(::testing::Message() << l.width << " wide, " << l.depth
                                          << (l.force8Bit ? " bits forced to 8" : " bits"));
        WriteBytes(path, std::vector<uint8_t>(static_cast<size_t>(l.width) * 2 * l.depth / 8, 0x21));
        ScopedScreen screen(FileSetting(path, l.width, 2, l.depth));
        ScreenGrabber g(l.force8Bit);
        EXPECT_EQ(g.DirectFrameBuffer() != nullptr, l.direct);
        EXPECT_EQ(g.TransferDirect(MakeRect(0, 0, l.width, 2)), l.direct);
        if (l.direct) {
            const std::vector<uint8_t> frame = CaptureAll(g);
            EXPECT_EQ(std::vector<uint8_t>(g.DirectFrameBuffer(), g.DirectFrameBuffer() + frame.size()),
                      frame);
        }
    }
}

TEST(ScreenGrabber, AnEmptyRectangleChangesNothing)
{
    ScreenFolder folder;
    const std::string path = folder.Path("screen");
    WriteBytes(path, std::vector<uint8_t>(8 * 8 * 2, 0x33));
    ScopedScreen screen(FileSetting(path, 8, 8, 16));
    ScreenGrabber g(false);
    const Rect empty[] = {MakeRect(2, 3, 2, 7), MakeRect(2, 3, 6, 3), MakeRect(0, 0, 0, 0),
                          MakeRect(6, 6, 2, 2)};
    for (const Rect& r : empty) {
        std::vector<uint8_t> frame = Frame(g);
        g.Capture(r, frame.data());
        EXPECT_EQ(frame, Frame(g)) << r.left << "," << r.top << "," << r.right << "," << r.bottom;
    }
}

struct ColourMapCase {
    const char* name;
    const char* setting;  // "%s" stands for the screen file
    bool force8Bit;
    int first, count;
    int expectedCount;
    bool fromFixedMap;  // else from the screen file's palette
};

// Names the case in test listings.
std::ostream& operator<<(std::ostream& out, const ColourMapCase& c)
{
    return out << '"' << c.name << '"';
}

class GrabberColourMap : public ::testing::TestWithParam<ColourMapCase> {};

TEST_P(GrabberColourMap, ReportsTheEntriesOfItsSource)
{
    const ColourMapCase& c = GetParam();
    ScreenFolder folder;
    const std::string path = folder.Path("screen");
    WriteBytes(path, std::vector<uint8_t>(16, 0));
    std::vector<uint8_t> pal(768);
    for (int i = 0; i < 768; ++i) pal[i] = static_cast<uint8_t>(i * 7 + i / 3);
    WriteBytes(folder.Path("screen.pal"), pal);
    std::string setting = c.setting;
    if (setting.find("%s") != std::string::npos) setting.replace(setting.find("%s"), 2, path);

    ScopedScreen screen(setting);
    ScreenGrabber g(c.force8Bit);
    ColourMapEntry out[256];
    std::memset(out, 0xEE, sizeof(out));
    ASSERT_EQ(g.GetColourMap(c.first, c.count, out), c.expectedCount);

    ColourMapEntry fixed[256];
    GetFixed8BitColourMap(fixed);
    for (int i = 0; i < c.expectedCount; ++i) {
        const int at = c.first + i;
        const int r = c.fromFixedMap ? fixed[at].red : pal[at * 3];
        const int gr = c.fromFixedMap ? fixed[at].green : pal[at * 3 + 1];
        const int b = c.fromFixedMap ? fixed[at].blue : pal[at * 3 + 2];
        EXPECT_EQ(out[i].red, r) << i;
        EXPECT_EQ(out[i].green, gr) << i;
        EXPECT_EQ(out[i].blue, b) << i;
    }
    // Nothing past the reported entries is written.
    for (int i = c.expectedCount; i < 256; ++i) EXPECT_EQ(out[i].red, 0xEEEE) << i;
}

INSTANTIATE_TEST_SUITE_P(
    Sources, GrabberColourMap,
    ::testing::Values(
        ColourMapCase{"TrueColour", "virtual:8x8x16", false, 0, 256, 0, false},
        ColourMapCase{"TrueColour32", "file:%s:2x2x32", false, 0, 256, 0, false},
        ColourMapCase{"ForcedOn16", "virtual:8x8x16", true, 0, 256, 256, true},
        ColourMapCase{"ForcedOn32Part", "file:%s:2x2x32", true, 10, 5, 5, true},
        ColourMapCase{"Palette", "file:%s:4x4x8", false, 0, 256, 256, false},
        ColourMapCase{"PaletteTail", "file:%s:4x4x8", false, 250, 6, 6, false},
        ColourMapCase{"ForcedOnPalette", "file:%s:4x4x8", true, 0, 256, 256, false},
        ColourMapCase{"BeyondTheTable", "file:%s:4x4x8", false, 200, 57, 0, false},
        ColourMapCase{"NoCount", "file:%s:4x4x8", true, 0, 0, 0, false}),
    [](const ::testing::TestParamInfo<ColourMapCase>& info) { return info.param.name; });

uint32_t ColourOf(const ColourMapEntry& e)
{
    return (uint32_t(e.red) << 16) | (uint32_t(e.green) << 8) | e.blue;
}

// The bitmap's table is the system palette as it was when the grabber last heard of a
// change, so the map it reports gives every captured pixel value its colour on the screen:
// until it hears, one near it among the old colours; afterwards the exact one. Forced or not.
TEST(ScreenGrabber, ThePaletteDisplaysTableFollowsEachReportedChange)
{
    ScreenFolder folder;
    const std::string path = folder.Path("screen");
    const std::string palPath = folder.Path("screen.pal");
    const std::vector<uint8_t> pixels = {0, 1, 2, 200};
    WriteBytes(path, pixels);
    std::vector<uint8_t> before(768), after(768);
    for (int i = 0; i < 256; ++i) {
        before[i * 3] = static_cast<uint8_t>(i);
        before[i * 3 + 1] = static_cast<uint8_t>(255 - i);
        before[i * 3 + 2] = 0x10;
        // The same colours in the reverse order, a little bluer.
        after[i * 3] = static_cast<uint8_t>(255 - i);
        after[i * 3 + 1] = static_cast<uint8_t>(i);
        after[i * 3 + 2] = 0x14;
    }
    auto screenColour = [&](uint8_t index) {
        return (uint32_t(after[index * 3]) << 16) | (uint32_t(after[index * 3 + 1]) << 8) |
               after[index * 3 + 2];
    };
    ScopedScreen screen(FileSetting(path, 2, 2, 8));
    for (bool forced : {false, true}) {
        SCOPED_TRACE(forced ? "forced" : "plain");
        WriteBytes(palPath, before);
        ScreenGrabber g(forced);
        WriteBytes(palPath, after);

        ColourMapEntry out[256];
        ASSERT_EQ(g.GetColourMap(0, 256, out), 256);
        std::vector<uint8_t> frame = CaptureAll(g);
        for (size_t i = 0; i < pixels.size(); ++i) {
            const uint32_t shown = ColourOf(out[frame[i]]), real = screenColour(pixels[i]);
            for (int shift : {16, 8, 0})
                EXPECT_NEAR(int((shown >> shift) & 0xFF), int((real >> shift) & 0xFF), 8)
                    << "not told yet " << i;
        }

        g.PaletteChanged();
        ASSERT_EQ(g.GetColourMap(0, 256, out), 256);
        frame = CaptureAll(g);
        for (size_t i = 0; i < pixels.size(); ++i)
            EXPECT_EQ(ColourOf(out[frame[i]]), screenColour(pixels[i])) << "told " << i;
    }
}

struct AttemptCase {
    const char* name;
    const char* setting;
    bool force8Bit;
    int failures;
    std::vector<uint32_t> attempts;  // biClrUsed of each creation
    bool hasBitmap;
    int colourMapCount;
};

// Names the case in test listings.
std::ostream& operator<<(std::ostream& out, const AttemptCase& c)
{
    return out << '"' << c.name << '"';
}

class GrabberBitmapAttempts : public ::testing::TestWithParam<AttemptCase> {};

TEST_P(GrabberBitmapAttempts, HalvesTheColourCountUpToTenTimes)
{
    const AttemptCase& c = GetParam();
    ScopedScreen screen(c.setting);
    uint32 attempts[32];
    PosixDisplayTakeDibAttempts(attempts, 32);
    PosixDisplayFailDibSections(c.failures);
    ScreenGrabber g(c.force8Bit);
    PosixDisplayFailDibSections(0);
    const int n = PosixDisplayTakeDibAttempts(attempts, 32);
    EXPECT_EQ(std::vector<uint32_t>(attempts, attempts + n), c.attempts);
    EXPECT_EQ(g.HasBitmap(), c.hasBitmap);
    ColourMapEntry out[256];
    EXPECT_EQ(g.GetColourMap(0, 256, out), c.colourMapCount);
    if (!c.hasBitmap) {
        std::vector<uint8_t> frame = Frame(g);
        g.Capture(MakeRect(0, 0, g.Width(), g.Height()), frame.data());
        EXPECT_EQ(frame, Frame(g));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Failures, GrabberBitmapAttempts,
    ::testing::Values(
        AttemptCase{"FirstSucceeds", "virtual:8x8x16", true, 0, {256}, true, 256},
        // A shorter table is reported as far as it goes: its pixel values are all there are.
        AttemptCase{"ThreeFail", "virtual:8x8x16", true, 3, {256, 128, 64, 32}, true, 32},
        // After nine halvings the count is 0, which declares the whole table again.
        AttemptCase{"NineFail", "virtual:8x8x16", true, 9,
                    {256, 128, 64, 32, 16, 8, 4, 2, 1, 0}, true, 256},
        AttemptCase{"AllFail", "virtual:8x8x16", true, 10,
                    {256, 128, 64, 32, 16, 8, 4, 2, 1, 0}, false, 0},
        AttemptCase{"NoTable", "virtual:8x8x32", false, 2, {0, 0, 0}, true, 0},
        AttemptCase{"NoTableAllFail", "virtual:8x8x32", false, 12,
                    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false, 0}),
    [](const ::testing::TestParamInfo<AttemptCase>& info) { return info.param.name; });

uint16_t Pixel16(const std::vector<uint8_t>& frame, int width, int x, int y)
{
    const size_t at = (static_cast<size_t>(y) * width + x) * 2;
    return static_cast<uint16_t>(frame[at] | (frame[at + 1] << 8));
}

TEST(VirtualScreen, ChangesOverTime)
{
    ScopedScreen screen("virtual:320x240x16");
    ScreenGrabber g(false);
    const std::vector<uint8_t> first = CaptureAll(g);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_NE(CaptureAll(g), first);
}

TEST(VirtualScreen, ShowsThePointerAndItsButtons)
{
    ScopedScreen screen("virtual:320x240x16");
    VirtualInputReset();
    ScreenGrabber g(false);
    // mouse_event: move 0x1, left down 0x2, left up 0x4, absolute 0x8000.
    VirtualInputNoteMouse(0x8001, 32768, 49152);  // (160, 180)
    std::vector<uint8_t> frame = CaptureAll(g);
    EXPECT_EQ(Pixel16(frame, 320, 160, 180), 0x7FFF);
    EXPECT_EQ(Pixel16(frame, 320, 164, 180), 0x7FFF);

    VirtualInputNoteMouse(0x8003, 16384, 49152);  // (80, 180) and the left button
    frame = CaptureAll(g);
    EXPECT_NE(Pixel16(frame, 320, 160, 180), 0x7FFF);
    EXPECT_EQ(Pixel16(frame, 320, 80, 180), 0x7C00);

    VirtualInputNoteMouse(0x0004, 0, 0);
    frame = CaptureAll(g);
    EXPECT_EQ(Pixel16(frame, 320, 80, 180), 0x7FFF);
    VirtualInputReset();
}

TEST(VirtualScreen, ShowsTypedText)
{
    ScopedScreen screen("virtual:320x240x16");
    VirtualInputReset();
    ScreenGrabber g(false);
    // The typed line is the last of the text box: rows 130 .. 136 at this size.
    const Rect line = MakeRect(0, 130, 320, 137);
    std::vector<uint8_t> before = Frame(g);
    g.Capture(line, before.data());
    for (uint32 vk : {0x48u, 0x49u}) {
        VirtualInputNoteKey(vk, true);
        VirtualInputNoteKey(vk, false);
    }
    std::vector<uint8_t> after = Frame(g);
    g.Capture(line, after.data());
    EXPECT_NE(after, before);
    // Another capture a little later shows the same text: nothing there moves with time.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::vector<uint8_t> again = Frame(g);
    g.Capture(line, again.data());
    EXPECT_EQ(again, after);
    VirtualInputReset();
}

TEST(VirtualScreen, CapturesWhileInputArrivesFromOtherThreads)
{
    ScopedScreen screen("virtual:160x120x8");
    ScreenGrabber g(false);
    std::atomic<bool> done(false);
    std::thread input([&] {
        // Unsigned, so that a long run wraps instead of overflowing.
        for (unsigned i = 0; !done; ++i) {
            VirtualInputNoteMouse(0x8001, (i * 997u) & 0xFFFF, (i * 577u) & 0xFFFF);
            VirtualInputNoteKey(0x41 + i % 26, i % 2 == 0);
        }
    });
    std::vector<std::thread> viewers;
    for (int t = 0; t < 3; ++t)
        viewers.emplace_back([&] {
            std::vector<uint8_t> frame = Frame(g);
            ColourMapEntry map[256];
            for (int i = 0; i < 20; ++i) {
                g.Capture(MakeRect(0, 0, 160, 120), frame.data());
                EXPECT_EQ(g.GetColourMap(0, 256, map), 256);
            }
        });
    for (std::thread& v : viewers) v.join();
    done = true;
    input.join();
    VirtualInputReset();
}

}  // namespace
