// The host display: VTS_SCREEN settings, the GDI-like block transfer into DIB sections of
// any layout, and the virtual device's record of its input.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "platform/Display.h"
#include "platform/posix/HostScreen.h"
#include "platform/posix/VirtualInputSink.h"
#include "platform/posix/VirtualInputState.h"
#include "tests/unit/posix/HostScreenFixture.h"

using namespace hostscreen;

namespace {

struct SettingCase {
    const char* text;
    bool understood;
    HostScreenKind kind;
    const char* path;
    int width, height, depth;
};

// Names the case in test listings.
std::ostream& operator<<(std::ostream& out, const SettingCase& c)
{
    return out << '"' << c.text << '"';
}

class HostScreenSettings : public ::testing::TestWithParam<SettingCase> {};

TEST_P(HostScreenSettings, Parse)
{
    const SettingCase& c = GetParam();
    HostScreenSetting s;
    EXPECT_EQ(ParseHostScreenSetting(c.text, &s), c.understood);
    EXPECT_EQ(s.kind, c.kind);
    EXPECT_STREQ(s.path, c.path);
    EXPECT_EQ(s.width, c.width);
    EXPECT_EQ(s.height, c.height);
    EXPECT_EQ(s.depth, c.depth);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, HostScreenSettings,
    ::testing::Values(
        SettingCase{"", true, HostScreenVirtual, "", 800, 480, 16},
        SettingCase{"virtual", true, HostScreenVirtual, "", 800, 480, 16},
        SettingCase{"virtual:1024x768x8", true, HostScreenVirtual, "", 1024, 768, 8},
        SettingCase{"virtual:1x1x1", true, HostScreenVirtual, "", 1, 1, 1},
        SettingCase{"file:/tmp/s.xrgb:1024x768x32", true, HostScreenFile, "/tmp/s.xrgb", 1024,
                    768, 32},
        // The geometry follows the last colon; the path may hold colons of its own.
        SettingCase{"file:/a:b/c:8x4x24", true, HostScreenFile, "/a:b/c", 8, 4, 24},
        SettingCase{"virtual:640x480", false, HostScreenVirtual, "", 800, 480, 16},
        SettingCase{"virtual:640x480x15", false, HostScreenVirtual, "", 800, 480, 16},
        SettingCase{"virtual:0x480x16", false, HostScreenVirtual, "", 800, 480, 16},
        SettingCase{"virtual:16385x10x16", false, HostScreenVirtual, "", 800, 480, 16},
        SettingCase{"virtual:64x48x16x", false, HostScreenVirtual, "", 800, 480, 16},
        SettingCase{"virtual:-4x48x16", false, HostScreenVirtual, "", 800, 480, 16},
        SettingCase{"file:8x8x8", false, HostScreenVirtual, "", 800, 480, 16},
        SettingCase{"file::8x8x8", false, HostScreenVirtual, "", 800, 480, 16},
        SettingCase{"x11:0", false, HostScreenVirtual, "", 800, 480, 16}));

TEST(HostDisplay, TheDesktopAndTheScreenFollowVtsScreen)
{
    {
        ScopedScreen screen("virtual:320x200x8");
        DisplayRect r;
        DisplayGetDesktopRect(&r);
        EXPECT_EQ(r.right, 320);
        EXPECT_EQ(r.bottom, 200);
        DisplayDc dc = DisplayGetScreenDc();
        EXPECT_EQ(DisplayGetDeviceCaps(dc, DisplayCapHorzRes), 320);
        EXPECT_EQ(DisplayGetDeviceCaps(dc, DisplayCapVertRes), 200);
        EXPECT_EQ(DisplayGetDeviceCaps(dc, DisplayCapBitsPixel), 8);
        EXPECT_EQ(DisplayGetDeviceCaps(dc, DisplayCapPlanes), 1);
        DisplayReleaseScreenDc(dc);
    }
    ScopedScreen unreadable("virtual:wide");
    DisplayDc dc = DisplayGetScreenDc();
    EXPECT_EQ(DisplayGetDeviceCaps(dc, DisplayCapHorzRes), 800);
    EXPECT_EQ(DisplayGetDeviceCaps(dc, DisplayCapBitsPixel), 16);
    DisplayReleaseScreenDc(dc);
}

// A DIB section of the given layout in a memory DC of the screen VTS_SCREEN names.
class Dib {
public:
    Dib(int bitsPerPixel, int width, int height, const std::vector<uint32_t>& masks = {})
        : width(width), height(height < 0 ? -height : height), topDown(height < 0),
          bitsPerPixel(bitsPerPixel)
    {
        screenDc = DisplayGetScreenDc();
        memoryDc = DisplayCreateMemoryDc(screenDc);
        std::vector<uint8_t> description(sizeof(BitmapInfoHeader) + 1024, 0);
        BitmapInfoHeader h = {};
        h.biSize = sizeof(h);
        h.biWidth = width;
        h.biHeight = height;
        h.biPlanes = 1;
        h.biBitCount = static_cast<uint16>(bitsPerPixel);
        h.biCompression = masks.empty() ? BitmapCompressionRgb : BitmapCompressionBitfields;
        std::memcpy(description.data(), &h, sizeof(h));
        if (!masks.empty())
            std::memcpy(description.data() + sizeof(h), masks.data(), masks.size() * 4);
        void* pixels = nullptr;
        bitmap = DisplayCreateDibSection(memoryDc, description.data(), DibRgbColours, &pixels);
        bits = static_cast<uint8_t*>(pixels);
        previous = DisplaySelectObject(memoryDc, bitmap);
    }
    ~Dib()
    {
        DisplayDeleteObject(DisplaySelectObject(memoryDc, previous));
        DisplayDeleteDc(memoryDc);
        DisplayReleaseScreenDc(screenDc);
    }

    bool Transfer(int x, int y, int w, int h)
    {
        return DisplayBlockTransfer(memoryDc, x, y, w, h, screenDc);
    }
    // Pixel (x, y) of the screen as the DIB holds it.
    uint32_t At(int x, int y) const
    {
        const int rowBytes = ((bitsPerPixel * width + 31) / 32) * 4;
        const int row = topDown ? y : height - 1 - y;
        const uint8_t* p = bits + row * rowBytes + x * bitsPerPixel / 8;
        uint32_t v = 0;
        for (int b = 0; b < bitsPerPixel / 8; ++b) v |= uint32_t(p[b]) << (8 * b);
        return v;
    }
    int RowBytes() const { return ((bitsPerPixel * width + 31) / 32) * 4; }

    DisplayDc screenDc, memoryDc;
    DisplayObject bitmap, previous;
    uint8_t* bits;
    int width, height;
    bool topDown;
    int bitsPerPixel;
};

struct TransferCase {
    const char* name;
    int screenDepth;
    std::vector<uint8_t> screen;  // 3 x 2, top row first
    int dibBits;
    std::vector<uint32_t> masks;     // empty: BI_RGB
    std::vector<uint32_t> expected;  // the six pixels, top row first
    std::vector<uint8_t> pal = {};
};

// Names the case in test listings.
std::ostream& operator<<(std::ostream& out, const TransferCase& c)
{
    return out << '"' << c.name << '"';
}

class BlockTransfer : public ::testing::TestWithParam<TransferCase> {};

TEST_P(BlockTransfer, ConvertsLikeGdi)
{
    const TransferCase& c = GetParam();
    ScreenFolder folder;
    const std::string path = folder.Path("screen");
    WriteBytes(path, c.screen);
    if (!c.pal.empty()) WriteBytes(folder.Path("screen.pal"), c.pal);
    ScopedScreen screen(FileSetting(path, 3, 2, c.screenDepth));
    for (int height : {2, -2}) {
        Dib dib(c.dibBits, 3, height, c.masks);
        ASSERT_NE(dib.bitmap, nullptr);
        ASSERT_TRUE(dib.Transfer(0, 0, 3, 2));
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(dib.At(i % 3, i / 3), c.expected[i])
                << "pixel " << i << (height < 0 ? " top-down" : " bottom-up");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, BlockTransfer,
    ::testing::Values(
        TransferCase{"Bgr24To32", 24, {0x11, 0x22, 0x33, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 255, 255, 255},
                     32, {}, {0x332211, 0x030201, 0x060504, 0x090807, 0, 0xFFFFFF}},
        TransferCase{"Rgb565To32", 16, Words16({0xF800, 0x07E0, 0x001F, 0x8410, 0xFFFF, 0}), 32,
                     {}, {0xFF0000, 0x00FF00, 0x0000FF, 0x848284, 0xFFFFFF, 0}},
        TransferCase{"Rgb565To555", 16, Words16({0xF800, 0x07E0, 0x001F, 0x8410, 0xFFFF, 0x0040}),
                     16, {0x7C00, 0x03E0, 0x001F},
                     {0x7C00, 0x03E0, 0x001F, 0x4210, 0x7FFF, 0x0020}},
        // BI_RGB at 16 bits is 5-5-5 too.
        TransferCase{"Rgb565To16Rgb", 16, Words16({0xF800, 0x07E0, 0x001F, 0x8410, 0xFFFF, 0}), 16,
                     {}, {0x7C00, 0x03E0, 0x001F, 0x4210, 0x7FFF, 0}},
        TransferCase{"Rgb565To565", 16, Words16({0xF800, 0x07E1, 0x001F, 0x8410, 0xFFFF, 0}), 16,
                     {0xF800, 0x07E0, 0x001F}, {0xF800, 0x07E1, 0x001F, 0x8410, 0xFFFF, 0}},
        TransferCase{"Xrgb32To555", 32,
                     Words32({0xFFFF8040, 0x00FFFFFF, 0x00070707, 0x00080808, 0, 0x00123456}), 16,
                     {0x7C00, 0x03E0, 0x001F}, {0x7E08, 0x7FFF, 0, 0x0421, 0, 0x08CA}},
        TransferCase{"Xrgb32To24", 32, Words32({0xFF123456, 0, 0xFFFFFF, 1, 2, 3}), 24, {},
                     {0x123456, 0, 0xFFFFFF, 1, 2, 3}},
        TransferCase{"Palette8To32", 8, {0, 1, 2, 255, 1, 0}, 32, {},
                     {0x000000, 0x010203, 0x020406, 0xFFFEFD, 0x010203, 0x000000},
                     [] {
                         std::vector<uint8_t> pal(768);
                         for (int i = 0; i < 256; ++i) {
                             pal[i * 3] = static_cast<uint8_t>(i);
                             pal[i * 3 + 1] = static_cast<uint8_t>(i * 2);
                             pal[i * 3 + 2] = static_cast<uint8_t>(i * 3);
                         }
                         return pal;
                     }()},
        // Without a palette file a 2-bit screen is a ramp of four greys.
        TransferCase{"Packed2To32", 2, {0x1B, 0xE4}, 32, {},
                     {0x000000, 0x555555, 0xAAAAAA, 0xFFFFFF, 0xAAAAAA, 0x555555}}),
    [](const ::testing::TestParamInfo<TransferCase>& info) { return info.param.name; });

TEST(HostDisplay, BlockTransferTouchesOnlyItsRectangleAndRowPadding)
{
    ScreenFolder folder;
    const std::string path = folder.Path("screen");
    std::vector<uint16_t> words(5 * 4);
    for (size_t i = 0; i < words.size(); ++i) words[i] = static_cast<uint16_t>(0x0800 * (i + 1));
    WriteBytes(path, Words16(words));
    ScopedScreen screen(FileSetting(path, 5, 4, 16));
    Dib dib(16, 5, 4, {0xF800, 0x07E0, 0x001F});
    ASSERT_EQ(dib.RowBytes(), 12);  // 5 pixels of 2 bytes, padded to 4
    std::memset(dib.bits, 0xEE, 12 * 4);
    // Clipped to the screen: only (3..4, 2..3) is inside.
    ASSERT_TRUE(dib.Transfer(3, 2, 10, 10));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(dib.At(x, y), x >= 3 && y >= 2 ? words[y * 5 + x] : 0xEEEEu) << x << "," << y;
    for (int row = 0; row < 4; ++row) {
        EXPECT_EQ(dib.bits[row * 12 + 10], 0xEE);
        EXPECT_EQ(dib.bits[row * 12 + 11], 0xEE);
    }
}

// A list of scanlines, in any order, lands as one-row transfers of them would: the listed
// rows' columns only, rows outside the screen left out, and a file renamed over the screen
// seen by the next list.
TEST(HostDisplay, ScanlineTransferWritesOnlyTheListedRows)
{
    ScreenFolder folder;
    const std::string path = folder.Path("screen");
    std::vector<uint16_t> words(5 * 6);
    for (size_t i = 0; i < words.size(); ++i) words[i] = static_cast<uint16_t>(0x0841 * (i + 1));
    WriteBytes(path, Words16(words));
    ScopedScreen screen(FileSetting(path, 5, 6, 16));
    for (int height : {6, -6}) {
        Dib dib(16, 5, height, {0x7C00, 0x03E0, 0x001F});
        std::memset(dib.bits, 0xEE, static_cast<size_t>(dib.RowBytes()) * 6);
        const int32 rows[] = {4, 1, 9, -1, 5};
        ASSERT_TRUE(DisplayBlockTransferRows(dib.memoryDc, 1, 3, rows, 5, dib.screenDc));
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 5; ++x) {
                const uint32_t v = words[y * 5 + x];
                const uint32_t converted = ((v >> 1) & 0x7FE0) | (v & 0x001F);
                const bool listed = (y == 1 || y == 4 || y == 5) && x >= 1 && x <= 3;
                EXPECT_EQ(dib.At(x, y), listed ? converted : 0xEEEEu) << x << "," << y;
            }
    }
    std::vector<uint16_t> black(5 * 6, 0);
    ReplaceBytes(path, Words16(black));
    Dib dib(16, 5, -6, {0x7C00, 0x03E0, 0x001F});
    std::memset(dib.bits, 0xEE, static_cast<size_t>(dib.RowBytes()) * 6);
    const int32 row = 2;
    ASSERT_TRUE(DisplayBlockTransferRows(dib.memoryDc, 0, 5, &row, 1, dib.screenDc));
    for (int x = 0; x < 5; ++x) EXPECT_EQ(dib.At(x, 2), 0u) << x;
}

// A row the file holds unchanged is not converted again (what a transfer wrote stays, even
// where something else scribbled over the bitmap since), a changed one is, a new colour
// table makes every row new again, and a narrow transfer leaves the rest of its rows to the
// next.
TEST(HostDisplay, TransfersConvertOnlyRowsThatChanged)
{
    ScreenFolder folder;
    const std::string path = folder.Path("screen");
    std::vector<uint32_t> pixels(4 * 3, 0x00FFFFFF);
    WriteBytes(path, Words32(pixels));
    ScopedScreen screen(FileSetting(path, 4, 3, 32));
    Dib dib(8, 4, -3);
    const RgbQuad blackAndWhite[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
    ASSERT_EQ(DisplaySetDibColourTable(dib.memoryDc, 0, 2, blackAndWhite), 2);
    ASSERT_TRUE(dib.Transfer(0, 0, 4, 3));
    ASSERT_EQ(dib.At(0, 0), 1u);
    std::memset(dib.bits, 0xAA, size_t(dib.RowBytes()) * 3);
    pixels[4 * 1 + 2] = 0;  // row 1 changes
    WriteBytes(path, Words32(pixels));
    ASSERT_TRUE(dib.Transfer(0, 0, 4, 3));
    const int32 rows[] = {2, 0};
    ASSERT_TRUE(DisplayBlockTransferRows(dib.memoryDc, 0, 4, rows, 2, dib.screenDc));
    for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(dib.At(x, 0), 0xAAu) << "unchanged: not converted again";
        EXPECT_EQ(dib.At(x, 1), x == 2 ? 0u : 1u) << "changed: converted";
        EXPECT_EQ(dib.At(x, 2), 0xAAu);
    }
    const RgbQuad whiteAndBlack[2] = {{255, 255, 255, 0}, {0, 0, 0, 0}};
    ASSERT_EQ(DisplaySetDibColourTable(dib.memoryDc, 0, 2, whiteAndBlack), 2);
    ASSERT_TRUE(dib.Transfer(0, 0, 4, 3));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(dib.At(x, y), y == 1 && x == 2 ? 1u : 0u) << x << "," << y;
    // A narrow transfer brings only its own columns up to date: the next whole-row one still
    // converts the rest of the row's change.
    pixels[0] = 0;
    pixels[3] = 0;
    WriteBytes(path, Words32(pixels));
    ASSERT_TRUE(dib.Transfer(0, 0, 2, 1));
    EXPECT_EQ(dib.At(0, 0), 1u);
    EXPECT_EQ(dib.At(3, 0), 0u) << "outside the narrow transfer";
    ASSERT_TRUE(dib.Transfer(0, 0, 4, 3));
    EXPECT_EQ(dib.At(3, 0), 1u);
}

// A scanline transfer says which rows it may have written: all of them the first time, none
// while the file holds them unchanged, the changed one only after a change (also where the
// change lies outside the columns of an earlier narrow transfer), also in a file renamed over
// the screen; rows outside the screen are never written.
TEST(HostDisplay, ScanlineTransferSaysWhichRowsItWrote)
{
    ScreenFolder folder;
    const std::string path = folder.Path("screen");
    std::vector<uint32_t> pixels(4 * 3, 0x00102030);
    WriteBytes(path, Words32(pixels));
    ScopedScreen screen(FileSetting(path, 4, 3, 32));
    Dib dib(32, 4, -3);
    const int32 rows[] = {2, 7, 0, 1};
    struct Step {
        const char* what;
        int changeAt;  // pixel index changed before the transfer, -1: none
        bool rename;
        uint8_t written[4];
    };
    const Step steps[] = {
        {"first", -1, false, {1, 0, 1, 1}},
        {"unchanged", -1, false, {0, 0, 0, 0}},
        {"row 0 changed", 3, false, {0, 0, 1, 0}},
        {"unchanged again", -1, false, {0, 0, 0, 0}},
        {"row 2 changed in a file renamed over", 8, true, {1, 0, 0, 0}},
    };
    for (const Step& s : steps) {
        if (s.changeAt >= 0) {
            pixels[size_t(s.changeAt)] ^= 0x00FF0000;
            if (s.rename)
                ReplaceBytes(path, Words32(pixels));
            else
                WriteBytes(path, Words32(pixels));
        }
        uint8 written[4] = {9, 9, 9, 9};
        ASSERT_TRUE(DisplayBlockTransferRows(dib.memoryDc, 0, 4, rows, 4, dib.screenDc, written));
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(written[i], s.written[i]) << s.what << ", row " << rows[i];
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(dib.At(x, 0), pixels[size_t(x)]) << s.what;
            EXPECT_EQ(dib.At(x, 2), pixels[size_t(8 + x)]) << s.what;
        }
    }
    // A narrow transfer takes a change of its own columns; the whole-row one after it still
    // writes the row where the change reaches further.
    pixels[4 + 0] ^= 1;
    pixels[4 + 3] ^= 1;
    WriteBytes(path, Words32(pixels));
    const int32 one = 1;
    ASSERT_TRUE(DisplayBlockTransferRows(dib.memoryDc, 0, 2, &one, 1, dib.screenDc));
    uint8 written = 9;
    ASSERT_TRUE(DisplayBlockTransferRows(dib.memoryDc, 0, 4, &one, 1, dib.screenDc, &written));
    EXPECT_EQ(written, 1);
    EXPECT_EQ(dib.At(3, 1), pixels[4 + 3]);
}

// Palette indexes name entries of the memory DC's own palette, GDI's default 20 colours, on
// every screen: not the screen's palette, and an index past the 20 wraps round.
TEST(HostDisplay, PaletteIndexTablesNameTheDefaultPalettesColours)
{
  for (const char* setting : {"virtual:16x16x32", "virtual:16x16x8"}) {
    SCOPED_TRACE(setting);
    ScopedScreen screen(setting);
    DisplayDc screenDc = DisplayGetScreenDc();
    DisplayDc memoryDc = DisplayCreateMemoryDc(screenDc);
    std::vector<uint8_t> description(sizeof(BitmapInfoHeader) + 512, 0);
    BitmapInfoHeader h = {};
    h.biSize = sizeof(h);
    h.biWidth = 16;
    h.biHeight = 16;
    h.biPlanes = 1;
    h.biBitCount = 8;
    h.biClrUsed = 4;
    std::memcpy(description.data(), &h, sizeof(h));
    const uint16_t indexes[4] = {13, 0, 19, 36};  // red, black, white, blue (16 + 20)
    std::memcpy(description.data() + sizeof(h), indexes, sizeof(indexes));
    void* bits = nullptr;
    DisplayObject dib = DisplayCreateDibSection(memoryDc, description.data(), DibPalColours, &bits);
    ASSERT_NE(dib, nullptr);
    RgbQuad table[256];
    // Nothing selected yet: the stock bitmap has no colour table.
    EXPECT_EQ(DisplayGetDibColourTable(memoryDc, 0, 256, table), 0);
    DisplayObject previous = DisplaySelectObject(memoryDc, dib);
    ASSERT_EQ(DisplayGetDibColourTable(memoryDc, 0, 256, table), 4);
    EXPECT_EQ(table[0].red, 255);
    EXPECT_EQ(table[0].green, 0);
    EXPECT_EQ(table[2].blue, 255);
    EXPECT_EQ(table[3].blue, 255);
    EXPECT_EQ(table[3].red, 0);
    EXPECT_EQ(table[3].green, 0);
    EXPECT_EQ(DisplayGetDibColourTable(memoryDc, 3, 10, table), 1);
    PaletteEntry entries[256];
    EXPECT_EQ(DisplayGetSystemPaletteEntries(screenDc, 0, 256, nullptr), 0);
    EXPECT_EQ(DisplayGetSystemPaletteEntries(screenDc, 0, 256, entries),
              std::string(setting).back() == '8' ? 256 : 0);

    // The transfer picks each pixel's nearest entry of the four.
    ASSERT_TRUE(DisplayBlockTransfer(memoryDc, 0, 0, 16, 16, screenDc));
    const uint8_t* p = static_cast<const uint8_t*>(bits);
    for (int i = 0; i < 16 * 16; ++i) ASSERT_LT(p[i], 4) << i;

    EXPECT_EQ(DisplaySelectObject(memoryDc, previous), dib);
    DisplayDeleteObject(dib);
    DisplayDeleteDc(memoryDc);
    DisplayReleaseScreenDc(screenDc);
  }
}

struct Stroke {
    uint32 vk;
    bool down;
};

struct TypingCase {
    const char* name;
    std::vector<Stroke> strokes;
    std::vector<std::string> lines;  // the text lines, last line last
    bool shift, control, alt;
};

// Names the case in test listings.
std::ostream& operator<<(std::ostream& out, const TypingCase& c)
{
    return out << '"' << c.name << '"';
}

class VirtualTyping : public ::testing::TestWithParam<TypingCase> {};

TEST_P(VirtualTyping, RecordsWhatTheKeysType)
{
    const TypingCase& c = GetParam();
    VirtualInputReset();
    for (const Stroke& s : c.strokes) VirtualInputNoteKey(s.vk, s.down);
    VirtualInputSnapshot snap;
    VirtualInputTakeSnapshot(&snap);
    std::vector<std::string> lines(VirtualTextLines - c.lines.size(), "");
    lines.insert(lines.end(), c.lines.begin(), c.lines.end());
    for (int i = 0; i < VirtualTextLines; ++i) EXPECT_EQ(snap.text[i], lines[i]) << i;
    EXPECT_EQ(snap.shift, c.shift);
    EXPECT_EQ(snap.control, c.control);
    EXPECT_EQ(snap.alt, c.alt);
    EXPECT_EQ(snap.events, c.strokes.size());
    if (!c.strokes.empty()) {
        EXPECT_EQ(snap.lastKey, c.strokes.back().vk & 0xFF);
        EXPECT_EQ(snap.lastKeyDown, c.strokes.back().down);
    }
    VirtualInputReset();
}

std::vector<Stroke> Tap(std::initializer_list<uint32> keys)
{
    std::vector<Stroke> out;
    for (uint32 k : keys) {
        out.push_back({k, true});
        out.push_back({k, false});
    }
    return out;
}

std::vector<Stroke> operator+(std::vector<Stroke> a, const std::vector<Stroke>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

INSTANTIATE_TEST_SUITE_P(
    Keys, VirtualTyping,
    ::testing::Values(
        TypingCase{"Letters", Tap({'H', 'I', ' ', '4', '2'}), {"hi 42"}, false, false, false},
        // Shift as the injector sends it (VK_SHIFT) and as a viewer's own (VK_LSHIFT).
        TypingCase{"Shifted",
                   std::vector<Stroke>{{0x10, true}} + Tap({'A', '1', 0xBA}) +
                       std::vector<Stroke>{{0x10, false}, {0xA0, true}} + Tap({0xDE}),
                   {"A!:\""}, true, false, false},
        TypingCase{"CapsLock", Tap({0x14, 'A'}) + std::vector<Stroke>{{0x10, true}} + Tap({'B'}),
                   {"Ab"}, true, false, false},
        TypingCase{"ReturnAndBackspace", Tap({'A', 0x0D, 'B', 'C', 0x08, 0x08, 0x08, 'D'}),
                   {"a", "d"}, false, false, false},
        TypingCase{"ControlTypesNothing",
                   std::vector<Stroke>{{0xA2, true}} + Tap({'C'}) +
                       std::vector<Stroke>{{0xA2, false}, {0x12, true}} + Tap({'X'}),
                   {""}, false, false, true},
        TypingCase{"KeypadAndPunctuation", Tap({0x60, 0x69, 0x6B, 0xBC, 0xBE, 0xDC}),
                   {"09+,.\\"}, false, false, false}),
    [](const ::testing::TestParamInfo<TypingCase>& info) { return info.param.name; });

TEST(VirtualInput, LongLinesWrapAndOldLinesScrollAway)
{
    VirtualInputReset();
    for (int line = 0; line < VirtualTextLines + 1; ++line) {
        VirtualInputNoteKey('0' + line, true);
        VirtualInputNoteKey(0x0D, true);
    }
    for (int i = 0; i < VirtualTextColumns + 2; ++i) VirtualInputNoteKey('Z', true);
    VirtualInputSnapshot snap;
    VirtualInputTakeSnapshot(&snap);
    EXPECT_STREQ(snap.text[0], "3");
    EXPECT_STREQ(snap.text[1], "4");
    EXPECT_EQ(std::string(snap.text[2]), std::string(VirtualTextColumns, 'z'));
    EXPECT_STREQ(snap.text[3], "zz");
    VirtualInputReset();
}

TEST(VirtualInput, RecordsPointerAndButtons)
{
    VirtualInputReset();
    VirtualInputSnapshot snap;
    VirtualInputTakeSnapshot(&snap);
    EXPECT_EQ(snap.pointerX, -1);
    // Move and press left and right in one event, as the pointer injector sends them.
    VirtualInputNoteMouse(0x8000 | 0x0001 | 0x0002 | 0x0008, 1000, 65535);
    VirtualInputNoteMouse(0x0800, 0, 0);
    VirtualInputTakeSnapshot(&snap);
    EXPECT_EQ(snap.pointerX, 1000);
    EXPECT_EQ(snap.pointerY, 65535);
    EXPECT_EQ(snap.buttons, uint32(VirtualButtonLeft | VirtualButtonRight));
    EXPECT_EQ(snap.wheelEvents, 1);
    // Without the absolute flag the position is not taken.
    VirtualInputNoteMouse(0x0001 | 0x0004 | 0x0020, 5, 5);
    VirtualInputTakeSnapshot(&snap);
    EXPECT_EQ(snap.pointerX, 1000);
    EXPECT_EQ(snap.buttons, uint32(VirtualButtonRight | VirtualButtonMiddle));
    VirtualInputReset();
}

}  // namespace
