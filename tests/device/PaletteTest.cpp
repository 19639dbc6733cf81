// vtswce.exe on palette displays and with -8 under Wine: a picture of many colours painted by
// an X client, served to a colour-map viewer and a true-colour viewer, compared pixel by pixel
// with the colours GDI itself gives the screen, also after another program realised a palette
// of its own. DevicePalette runs on an 8-bit PseudoColor Xvfb, DeviceForcedEightBits on a
// 24-bit one.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "DeviceServer.h"
#include "support/TestFormats.h"

namespace devicetest {
namespace {

using Message = testsupport::RfbTestClient::Message;
using testsupport::RfbTestClient;

// The whole screen as GDI sees it, 0xRRGGBB per pixel, top row first.
std::vector<uint32_t> ScreenColours()
{
    const SIZE size = UiDriver::ScreenSize();
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = size.cx;
    info.bmiHeader.biHeight = -size.cy;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    std::vector<uint32_t> colours;
    if (bitmap != nullptr) {
        HGDIOBJ previous = SelectObject(memory, bitmap);
        if (BitBlt(memory, 0, 0, size.cx, size.cy, screen, 0, 0, SRCCOPY)) {
            const uint32_t* p = static_cast<const uint32_t*>(bits);
            colours.assign(p, p + size_t(size.cx) * size.cy);
            for (uint32_t& c : colours) c &= 0xFFFFFF;
        }
        SelectObject(memory, previous);
        DeleteObject(bitmap);
    }
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return colours;
}

// The screen as a Wine process started now sees it. Under Wine each process maps the X
// server's colour cells to its own system palette when it starts, so on a palette display
// only a process started after the picture shows it as the server (started later still)
// does.
std::vector<uint32_t> ScreenColoursOfANewProcess()
{
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::string path = "/tmp/vts-device-screen-" + std::to_string(GetCurrentProcessId()) + ".bin";
    const std::wstring file = HostPath(path);
    DeleteFileW(file.c_str());
    RunChild(L"\"" + std::wstring(self) + L"\" --gtest_filter=DeviceScreenDump.*",
             {{L"VTS_SCREEN_DUMP", file}}, "", std::chrono::seconds(30));
    std::vector<uint32_t> colours;
    FILE* in = _wfopen(file.c_str(), L"rb");
    if (in == nullptr) return colours;
    const SIZE size = UiDriver::ScreenSize();
    colours.resize(size_t(size.cx) * size.cy);
    if (std::fread(colours.data(), 4, colours.size(), in) != colours.size()) colours.clear();
    std::fclose(in);
    DeleteFileW(file.c_str());
    return colours;
}

size_t DistinctColours(const std::vector<uint32_t>& colours)
{
    return std::set<uint32_t>(colours.begin(), colours.end()).size();
}

// Paints the X root window with a picture of smooth ramps in every direction through the
// host's ImageMagick, an X client of its own; true once GDI shows at least minColours.
bool PaintPicture(size_t minColours)
{
    const SIZE size = UiDriver::ScreenSize();
    const std::string unixPath = "/tmp/vts-device-picture-" + std::to_string(GetCurrentProcessId()) + ".ppm";
    FILE* file = _wfopen((L"Z:" + Widen(unixPath)).c_str(), L"wb");
    if (file == nullptr) return false;
    std::fprintf(file, "P6 %ld %ld 255\n", size.cx, size.cy);
    std::vector<unsigned char> row(size_t(size.cx) * 3);
    for (int y = 0; y < size.cy; ++y) {
        for (int x = 0; x < size.cx; ++x) {
            row[x * 3] = static_cast<unsigned char>(x * 255 / size.cx);
            row[x * 3 + 1] = static_cast<unsigned char>(y * 255 / size.cy);
            row[x * 3 + 2] = static_cast<unsigned char>((x + y) * 3);
        }
        std::fwrite(row.data(), 1, row.size(), file);
    }
    std::fclose(file);
    if (!StartHostProgram(L"Z:\\usr\\bin\\display -window root " + Widen(unixPath)))
        return false;
    return WaitFor([&] { return DistinctColours(ScreenColours()) >= minColours; }, 20s);
}

// A small window that realises a palette of its own in the foreground, as a program that
// needs colours of its own does; the system palette changes with it.
class PaletteWindow {
public:
    explicit PaletteWindow(int seed)
    {
        struct {
            WORD version;
            WORD count;
            PALETTEENTRY entries[200];
        } logical{0x300, 200, {}};
        for (int i = 0; i < 200; ++i) {
            logical.entries[i].peRed = BYTE(i * 7 + seed);
            logical.entries[i].peGreen = BYTE(255 - i * 3);
            logical.entries[i].peBlue = BYTE(i * 13 + seed * 5);
            logical.entries[i].peFlags = PC_NOCOLLAPSE;
        }
        palette = CreatePalette(reinterpret_cast<LOGPALETTE*>(&logical));
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"VtsPaletteWindow";
        RegisterClassW(&wc);
        window = CreateWindowExW(WS_EX_TOPMOST, wc.lpszClassName, L"", WS_POPUP, 0, 0, 4, 4,
                                 nullptr, nullptr, wc.hInstance, nullptr);
        ShowWindow(window, SW_SHOW);
        SetForegroundWindow(window);
        HDC dc = GetDC(window);
        SelectPalette(dc, palette, FALSE);
        realised = RealizePalette(dc);
        ReleaseDC(window, dc);
    }
    ~PaletteWindow()
    {
        DestroyWindow(window);
        DeleteObject(palette);
    }
    UINT realised = 0;

private:
    HPALETTE palette = nullptr;
    HWND window = nullptr;
};

bool Connect(RfbTestClient* viewer, int port, const PixelFormat& format)
{
    return WaitFor([&] { return viewer->Connect(port); }, 3s) && viewer->Handshake() &&
           viewer->SendSetPixelFormat(format) && viewer->SendSetEncodings({5, 0});
}

// Pixels of the viewer whose colour is not expected's, outside the top-left 8 x 8 corner
// (where the palette window sits), with the first one described.
::testing::AssertionResult ShowsColours(const RfbTestClient& viewer, const std::vector<uint32_t>& expected)
{
    if (expected.size() != size_t(viewer.width) * viewer.height)
        return ::testing::AssertionFailure() << "no screen to compare with";
    size_t wrong = 0;
    std::string first;
    for (int y = 0; y < viewer.height; ++y) {
        for (int x = 0; x < viewer.width; ++x) {
            if (x < 8 && y < 8) continue;
            const uint32_t want = expected[size_t(y) * viewer.width + x], got = viewer.Colour(x, y);
            if (got != want && wrong++ == 0) {
                char text[96];
                std::snprintf(text, sizeof text, "(%d, %d) is %06X, not %06X", x, y, got, want);
                first = text;
            }
        }
    }
    if (wrong == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << wrong << " pixels wrong, first " << first;
}

// Run by ScreenColoursOfANewProcess in a process of its own; skipped otherwise.
TEST(DeviceScreenDump, WritesTheScreenAsThisProcessSeesIt)
{
    wchar_t path[MAX_PATH];
    if (GetEnvironmentVariableW(L"VTS_SCREEN_DUMP", path, MAX_PATH) == 0)
        GTEST_SKIP() << "only for ScreenColoursOfANewProcess";
    const std::vector<uint32_t> colours = ScreenColours();
    FILE* out = _wfopen(path, L"wb");
    ASSERT_NE(out, nullptr);
    std::fwrite(colours.data(), 4, colours.size(), out);
    std::fclose(out);
}

using DevicePalette = DeviceTest;

// The bitmap's colours are the system palette's, and follow it when another program changes
// it: both viewers show what GDI shows, with and without -8.
TEST_F(DevicePalette, BothKindsOfViewerSeeTheScreensColoursAlsoAfterAPaletteChange)
{
    ASSERT_EQ(UiDriver::DisplayBits(), 8);
    ASSERT_TRUE(PaintPicture(100));
    for (const wchar_t* args : {L"-m=2", L"-8 -m=2"}) {
        SCOPED_TRACE(Narrow(args));
        DeviceServer server;
        ASSERT_TRUE(server.Start(args));
        // After the start: the server's tray icon shows on the screen too.
        std::vector<uint32_t> screen = ScreenColoursOfANewProcess();
        EXPECT_GE(DistinctColours(screen), 100u);
        RfbTestClient mapped, trueColour;
        ASSERT_TRUE(Connect(&mapped, server.Port(), testsupport::ColourMap8()));
        ASSERT_TRUE(Connect(&trueColour, server.Port(), testsupport::Rgb888(0)));
        EXPECT_EQ(mapped.serverFormat.trueColour, 0);
        for (RfbTestClient* v : {&mapped, &trueColour}) {
            ASSERT_TRUE(v->SendFullUpdateRequest(false));
            ASSERT_TRUE(v->ReadUpdate()) << v->decodeError;
        }
        EXPECT_EQ(mapped.messages, (std::vector<Message>{Message::ColourMap, Message::FramebufferUpdate}));
        EXPECT_EQ(trueColour.colourMaps, 0);
        EXPECT_TRUE(ShowsColours(mapped, screen));
        EXPECT_TRUE(ShowsColours(trueColour, screen));

        {
            PaletteWindow other(args[1] == L'8' ? 40 : 0);
            ASSERT_GT(other.realised, 0u);
            ASSERT_TRUE(WaitFor([&] { return ScreenColours() != screen; }, 5s))
                << "the realised palette changes the screen's colours";
            screen = ScreenColoursOfANewProcess();
            mapped.messages.clear();
            // The palette notice reaches the server in its own time: the map is what says so.
            ASSERT_TRUE(mapped.SendFullUpdateRequest(true));
            ASSERT_EQ(mapped.ReadMessage(5000), Message::ColourMap);
            for (RfbTestClient* v : {&mapped, &trueColour}) {
                ASSERT_TRUE(v->SendFullUpdateRequest(false));
                ASSERT_TRUE(v->ReadUpdate()) << v->decodeError;
            }
            EXPECT_TRUE(ShowsColours(mapped, screen));
            EXPECT_TRUE(ShowsColours(trueColour, screen));
            EXPECT_EQ(trueColour.colourMaps, 0);
        }
        // Another palette again: the colours change again, and so do the viewers'.
        PaletteWindow third(args[1] == L'8' ? 90 : 120);
        ASSERT_GT(third.realised, 0u);
        ASSERT_TRUE(WaitFor([&] { return ScreenColours() != screen; }, 5s));
        screen = ScreenColoursOfANewProcess();
        ASSERT_TRUE(mapped.SendFullUpdateRequest(true));
        ASSERT_EQ(mapped.ReadMessage(5000), Message::ColourMap);
        for (RfbTestClient* v : {&mapped, &trueColour}) {
            ASSERT_TRUE(v->SendFullUpdateRequest(false));
            ASSERT_TRUE(v->ReadUpdate()) << v->decodeError;
        }
        EXPECT_TRUE(ShowsColours(mapped, screen));
        EXPECT_TRUE(ShowsColours(trueColour, screen));
    }
}

using DeviceForcedEightBits = DeviceTest;

// -8 on a true-colour display: the colours become indexes of one fixed map, which only the
// colour-map viewer is sent; the true-colour viewer shows exactly the map's colours, and both
// are near the screen's.
TEST_F(DeviceForcedEightBits, ViewersSeeTheFixedMapsColoursNearTheScreens)
{
    ASSERT_GE(UiDriver::DisplayBits(), 16);
    ASSERT_TRUE(PaintPicture(10000));
    DeviceServer server;
    ASSERT_TRUE(server.Start(L"-8 -m=2"));
    RfbTestClient mapped, trueColour;
    ASSERT_TRUE(Connect(&mapped, server.Port(), testsupport::ColourMap8()));
    ASSERT_TRUE(Connect(&trueColour, server.Port(), testsupport::Rgb888(0)));
    EXPECT_TRUE(SamePixelFormat(mapped.serverFormat, testsupport::Server8()));
    for (RfbTestClient* v : {&mapped, &trueColour}) {
        ASSERT_TRUE(v->SendFullUpdateRequest(false));
        ASSERT_TRUE(v->ReadUpdate()) << v->decodeError;
    }
    EXPECT_EQ(mapped.messages, (std::vector<Message>{Message::ColourMap, Message::FramebufferUpdate}));
    EXPECT_EQ(trueColour.messages, std::vector<Message>{Message::FramebufferUpdate});
    // The server's tray icon comes to the screen in its own time, perhaps after the first
    // updates were taken: the screen is read after an update, and read again with a fresh one
    // while they differ.
    std::vector<uint32_t> mapColours(size_t(mapped.width) * mapped.height);
    size_t away = 0;
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (attempt > 0) {
            for (RfbTestClient* v : {&mapped, &trueColour}) {
                ASSERT_TRUE(v->SendFullUpdateRequest(false));
                ASSERT_TRUE(v->ReadUpdate()) << v->decodeError;
            }
        }
        const std::vector<uint32_t> screen = ScreenColours();
        away = 0;
        for (int y = 0; y < mapped.height; ++y) {
            for (int x = 0; x < mapped.width; ++x) {
                const uint32_t shown = mapped.Colour(x, y),
                               real = screen[size_t(y) * mapped.width + x];
                mapColours[size_t(y) * mapped.width + x] = shown;
                // 8 red and green levels, 4 blue ones, half a step apart at most; Wine's
                // search for the nearest is a few units of 8 bits off at times.
                const bool isAway =
                    std::abs(int(shown >> 16) - int(real >> 16)) > 24 ||
                    std::abs(int((shown >> 8) & 0xFF) - int((real >> 8) & 0xFF)) > 24 ||
                    std::abs(int(shown & 0xFF) - int(real & 0xFF)) > 48;
                away += isAway;
            }
        }
        if (away == 0) {
            break;
        }
    }
    EXPECT_EQ(away, 0u);
    EXPECT_GE(DistinctColours(mapColours), 200u) << "the picture uses most of the map";
    EXPECT_TRUE(ShowsColours(trueColour, mapColours));

    // A palette notice brings the map again, to the colour-map viewer only.
    for (RfbTestClient* v : {&mapped, &trueColour}) ASSERT_TRUE(v->SendFullUpdateRequest(true));
    PostMessageW(server.Window(), WM_PALETTECHANGED, 0, 0);
    EXPECT_EQ(mapped.ReadMessage(3000), Message::ColourMap);
    EXPECT_EQ(trueColour.ReadMessage(1500), Message::TimedOut);
}

}  // namespace
}  // namespace devicetest
