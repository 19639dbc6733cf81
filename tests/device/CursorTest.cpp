// The device's cursor reader on real cursors under Wine: monochrome cursors made from known
// AND/XOR masks, colour cursors made from a known image, the system's arrow (against what
// GetDIBits reads of the same bitmaps), the cursor on the screen as another thread sees it,
// and vtswce.exe sending a viewer the cursor one of its own windows shows.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "DeviceServer.h"
#include "platform/Cursor.h"

namespace devicetest {
namespace {

using testsupport::RfbTestClient;

bool Bit(const uint8_t* mask, int rowBytes, int x, int y)
{
    return (mask[y * rowBytes + x / 8] & (0x80 >> (x % 8))) != 0;
}

void SetBit(uint8_t* mask, int rowBytes, int x, int y)
{
    mask[y * rowBytes + x / 8] |= uint8_t(0x80 >> (x % 8));
}

// Irregular patterns, so that a swapped row, column, mask or bit order shows.
bool AndPattern(int x, int y, int seed) { return (x * 3 + y * 5 + seed) % 7 < 3; }
bool XorPattern(int x, int y, int seed) { return (x + 2 * y + seed) % 5 == 0 || x == y; }
uint32_t ColourPattern(int x, int y, int seed)
{
    return (uint32_t((x * 8 + seed) & 0xFF) << 16) | (uint32_t((y * 8) & 0xFF) << 8) |
           uint32_t(((x ^ y) * 4 + seed) & 0xFF);
}

struct OwnedCursor {
    HCURSOR handle = nullptr;
    ~OwnedCursor()
    {
        if (handle != nullptr)
            DestroyCursor(handle);
    }
};

// The cursor's bitmaps as GetDIBits reads them: the same layout ReadCursorBitmaps gives.
bool ReadWithGetDIBits(HCURSOR cursor, CursorBitmaps* out)
{
    ICONINFO icon{};
    if (!GetIconInfo(cursor, &icon))
        return false;
    BITMAP mask{};
    GetObjectW(icon.hbmMask, sizeof mask, &mask);
    const bool colour = icon.hbmColor != nullptr;
    const int width = std::min<int>(mask.bmWidth, CursorMaxSide);
    const int fullHeight = colour ? mask.bmHeight : mask.bmHeight / 2;
    const int height = std::min(fullHeight, int(CursorMaxSide));
    auto rows = [&](HBITMAP bitmap, int first, int count) {
        std::vector<uint32_t> all(size_t(mask.bmWidth) * (first + count));
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = mask.bmWidth;
        info.bmiHeader.biHeight = -(first + count);
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        HDC screen = GetDC(nullptr);
        // Top-down: scan line 0 is the top row, and GetDIBits counts from the bottom.
        const int got = GetDIBits(screen, bitmap, 0, UINT(first + count), all.data(), &info,
                                  DIB_RGB_COLORS);
        ReleaseDC(nullptr, screen);
        std::vector<uint32_t> part;
        if (got == first + count)
            for (int y = first; y < first + count; ++y)
                for (int x = 0; x < width; ++x)
                    part.push_back(all[size_t(y) * mask.bmWidth + x] & 0xFFFFFF);
        return part;
    };
    std::memset(out, 0, sizeof *out);
    out->width = width;
    out->height = height;
    out->hotX = int32(icon.xHotspot);
    out->hotY = int32(icon.yHotspot);
    out->hasColour = colour;
    const auto andRows = rows(icon.hbmMask, 0, height);
    const auto otherRows = colour ? rows(icon.hbmColor, 0, height)
                                  : rows(icon.hbmMask, fullHeight, height);
    DeleteObject(icon.hbmMask);
    if (colour)
        DeleteObject(icon.hbmColor);
    if (andRows.empty() || otherRows.empty())
        return false;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const size_t i = size_t(y) * width + x;
            if (andRows[i] != 0)
                SetBit(out->andMask, CursorMaskRowBytes, x, y);
            if (colour)
                out->colour[i] = otherRows[i];
            else if (otherRows[i] != 0)
                SetBit(out->xorMask, CursorMaskRowBytes, x, y);
        }
    return true;
}

void ExpectSameBitmaps(const CursorBitmaps& expected, const CursorBitmaps& read)
{
    ASSERT_EQ(read.width, expected.width);
    ASSERT_EQ(read.height, expected.height);
    EXPECT_EQ(read.hotX, expected.hotX);
    EXPECT_EQ(read.hotY, expected.hotY);
    ASSERT_EQ(read.hasColour, expected.hasColour);
    EXPECT_FALSE(read.hasAlpha);
    int wrongAnd = 0, wrongOther = 0;
    for (int y = 0; y < expected.height; ++y)
        for (int x = 0; x < expected.width; ++x) {
            wrongAnd += Bit(read.andMask, CursorMaskRowBytes, x, y) !=
                        Bit(expected.andMask, CursorMaskRowBytes, x, y);
            if (expected.hasColour)
                wrongOther += (read.colour[y * read.width + x] & 0xFFFFFF) !=
                              expected.colour[y * expected.width + x];
            else
                wrongOther += Bit(read.xorMask, CursorMaskRowBytes, x, y) !=
                              Bit(expected.xorMask, CursorMaskRowBytes, x, y);
        }
    EXPECT_EQ(wrongAnd, 0) << "AND mask bits that differ";
    EXPECT_EQ(wrongOther, 0) << (expected.hasColour ? "colours" : "XOR mask bits") << " that differ";
}

struct MadeCursor {
    const char* name;
    int side;
    int hotX, hotY;
    bool colour;
    int seed;
};

class DeviceCursorReading : public ::testing::TestWithParam<MadeCursor> {};

// A cursor made here, and the bitmaps it was made from as the reader gives them (a side
// beyond CursorMaxSide cut to it).
HCURSOR Make(const MadeCursor& c, CursorBitmaps* expected)
{
    std::memset(expected, 0, sizeof *expected);
    const int kept = std::min(c.side, int(CursorMaxSide));
    expected->width = expected->height = kept;
    expected->hotX = c.hotX;
    expected->hotY = c.hotY;
    expected->hasColour = c.colour;
    // CreateCursor and CreateBitmap take rows of whole 16-bit words.
    const int rowBytes = (c.side + 15) / 16 * 2;
    std::vector<uint8_t> andBits(size_t(rowBytes) * c.side), xorBits(andBits.size());
    std::vector<uint32_t> colours(size_t(c.side) * c.side);
    for (int y = 0; y < c.side; ++y)
        for (int x = 0; x < c.side; ++x) {
            const bool a = AndPattern(x, y, c.seed);
            const bool o = XorPattern(x, y, c.seed);
            if (a)
                SetBit(andBits.data(), rowBytes, x, y);
            if (o)
                SetBit(xorBits.data(), rowBytes, x, y);
            colours[size_t(y) * c.side + x] = ColourPattern(x, y, c.seed);
            if (x < kept && y < kept) {
                if (a)
                    SetBit(expected->andMask, CursorMaskRowBytes, x, y);
                if (c.colour)
                    expected->colour[y * kept + x] = ColourPattern(x, y, c.seed);
                else if (o)
                    SetBit(expected->xorMask, CursorMaskRowBytes, x, y);
            }
        }
    if (!c.colour)
        return CreateCursor(GetModuleHandleW(nullptr), c.hotX, c.hotY, c.side, c.side,
                            andBits.data(), xorBits.data());
    ICONINFO icon{};
    icon.fIcon = FALSE;
    icon.xHotspot = DWORD(c.hotX);
    icon.yHotspot = DWORD(c.hotY);
    icon.hbmMask = CreateBitmap(c.side, c.side, 1, 1, andBits.data());
    icon.hbmColor = CreateBitmap(c.side, c.side, 1, 32, colours.data());
    HCURSOR cursor = CreateIconIndirect(&icon);
    DeleteObject(icon.hbmMask);
    DeleteObject(icon.hbmColor);
    return cursor;
}

TEST_P(DeviceCursorReading, GivesTheMasksColoursSizeAndHotspotTheCursorWasMadeFrom)
{
    CursorBitmaps expected;
    OwnedCursor cursor;
    cursor.handle = Make(GetParam(), &expected);
    ASSERT_NE(cursor.handle, nullptr);
    CursorBitmaps read;
    ASSERT_TRUE(ReadCursorBitmaps(cursor.handle, &read));
    ExpectSameBitmaps(expected, read);
}

INSTANTIATE_TEST_SUITE_P(
    Made, DeviceCursorReading,
    ::testing::Values(MadeCursor{"Monochrome32", 32, 5, 9, false, 0},
                      MadeCursor{"Monochrome16AtTheCorner", 16, 0, 0, false, 3},
                      MadeCursor{"Monochrome48AtTheFarCorner", 48, 47, 47, false, 1},
                      MadeCursor{"Monochrome80CutTo64", 80, 10, 20, false, 2},
                      MadeCursor{"Colour32", 32, 3, 4, true, 0},
                      MadeCursor{"Colour24", 24, 12, 11, true, 5}),
    [](const ::testing::TestParamInfo<MadeCursor>& info) { return info.param.name; });

// The system's own cursors, whatever bitmaps Wine gives them.
TEST(DeviceCursorReadingSystem, ReadsTheStandardCursorsAsGetDIBitsDoes)
{
    for (const wchar_t* id : {IDC_ARROW, IDC_IBEAM, IDC_WAIT, IDC_CROSS}) {
        SCOPED_TRACE(reinterpret_cast<uintptr_t>(id));
        HCURSOR cursor = LoadCursorW(nullptr, id);
        ASSERT_NE(cursor, nullptr);
        CursorBitmaps expected;
        ASSERT_TRUE(ReadWithGetDIBits(cursor, &expected));
        CursorBitmaps read;
        ASSERT_TRUE(ReadCursorBitmaps(cursor, &read));
        ExpectSameBitmaps(expected, read);
    }
}

// A window of this test's own in the foreground, whose thread sets the cursor.
class ForegroundWindow {
public:
    ForegroundWindow()
    {
        window = CreateWindowExW(WS_EX_TOPMOST, L"STATIC", L"cursor test", WS_POPUP | WS_VISIBLE,
                                 40, 40, 200, 150, nullptr, nullptr, nullptr, nullptr);
        SetForegroundWindow(window);
        Pump();
    }
    ~ForegroundWindow() { DestroyWindow(window); }
    static void Pump()
    {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&message);
    }
    HWND window;
};

// What CurrentCursor gives on a thread of its own, as the server's threads ask.
const void* CurrentCursorElsewhere()
{
    const void* seen = reinterpret_cast<const void*>(1);
    std::thread([&] { seen = CurrentCursor(); }).join();
    return seen;
}

TEST(DeviceCursorOnTheScreen, EveryThreadSeesTheCursorTheForegroundShowsAndNoneWhenHidden)
{
    ForegroundWindow foreground;
    ASSERT_EQ(GetForegroundWindow(), foreground.window);
    CursorBitmaps expected;
    OwnedCursor made;
    made.handle = Make(MadeCursor{"", 32, 7, 8, false, 4}, &expected);
    ASSERT_NE(made.handle, nullptr);

    SetCursor(made.handle);
    EXPECT_EQ(CurrentCursor(), made.handle);
    EXPECT_EQ(CurrentCursorElsewhere(), made.handle);
    CursorBitmaps read;
    bool readElsewhere = false;
    std::thread([&] { readElsewhere = ReadCursorBitmaps(CurrentCursor(), &read); }).join();
    ASSERT_TRUE(readElsewhere);
    ExpectSameBitmaps(expected, read);

    HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
    SetCursor(arrow);
    EXPECT_EQ(CurrentCursorElsewhere(), arrow);

    ShowCursor(FALSE);
    EXPECT_EQ(CurrentCursorElsewhere(), nullptr) << "a hidden cursor is none";
    ShowCursor(TRUE);
    EXPECT_EQ(CurrentCursorElsewhere(), arrow);

    SetCursor(nullptr);
    EXPECT_EQ(CurrentCursorElsewhere(), nullptr);
}

using DeviceCursorServed = DeviceTest;

// Under Wine a process can read only its own cursors: the server shows its default until
// the pointer rests on a window of its own (the status dialog), whose arrow it then sends.
TEST_F(DeviceCursorServed, AViewerGetsTheArrowOfTheServersDialogUnderThePointer)
{
    HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
    CursorBitmaps arrowBitmaps;
    ASSERT_TRUE(ReadWithGetDIBits(arrow, &arrowBitmaps));

    DeviceServer server;
    ASSERT_TRUE(server.Start(L"-v"));
    RfbTestClient viewer;
    ASSERT_TRUE(Join(&viewer, server.Port()));
    ASSERT_TRUE(viewer.SendPointerEvent(0, 1000, 740));
    ASSERT_TRUE(viewer.SendSetEncodings({0, -239}));
    ASSERT_TRUE(viewer.SendFullUpdateRequest(false));
    ASSERT_TRUE(viewer.ReadUpdate(5000));
    ASSERT_FALSE(viewer.cursors.empty());
    EXPECT_EQ(viewer.cursors.back().w, 7) << "the default dot where no cursor can be read";

    HWND dialog = server.OpenStatusDialog();
    ASSERT_NE(dialog, nullptr);
    RECT area{};
    ASSERT_TRUE(GetWindowRect(dialog, &area));
    // Onto the dialog and a pixel further, so that its window sees the pointer move in it.
    const int x = (area.left + area.right) / 2;
    const int y = area.top + 8;
    bool arrowSent = false;
    for (int attempt = 0; attempt < 40 && !arrowSent; ++attempt) {
        ASSERT_TRUE(viewer.SendPointerEvent(0, x + attempt % 2, y));
        ASSERT_TRUE(viewer.SendFullUpdateRequest(true));
        viewer.ReadUpdate(500);
        arrowSent = viewer.cursors.back().w == arrowBitmaps.width &&
                    viewer.cursors.back().h == arrowBitmaps.height;
    }
    ASSERT_TRUE(arrowSent) << "last shape " << viewer.cursors.back().w << "x"
                           << viewer.cursors.back().h;
    EXPECT_EQ(viewer.cursors.back().hotX, arrowBitmaps.hotX);
    EXPECT_EQ(viewer.cursors.back().hotY, arrowBitmaps.hotY);
}

}  // namespace
}  // namespace devicetest
