// The screen grabber on real GDI: what a window paints on the display shows in a capture.
// These need a display of a given depth; run them under Wine on Xvfb at 16 and at 24 bits
// (tools/wine-run.sh with VTS_XVFB_SCREEN=1024x768x16 or 1024x768x24, --gtest_filter=
// 'Win32Display*'). At any other depth they skip.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <vector>

#include "screen/ScreenGrabber.h"

namespace {

const int WindowLeft = 200;
const int WindowTop = 150;
const int BandWidth = 16;
const int Bands = 4;
const int WindowHeight = 24;

int DisplayBits()
{
    HDC dc = GetDC(0);
    const int bits = GetDeviceCaps(dc, BITSPIXEL) * GetDeviceCaps(dc, PLANES);
    ReleaseDC(0, dc);
    return bits;
}

// A top-most window showing vertical bands of solid colours.
class BandWindow {
public:
    explicit BandWindow(const COLORREF (&colours)[Bands])
    {
        std::memcpy(bands, colours, sizeof(bands));
        WNDCLASSW wc = {};
        wc.lpfnWndProc = Proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"VtsBandWindow";
        RegisterClassW(&wc);
        window = CreateWindowExW(WS_EX_TOPMOST, L"VtsBandWindow", L"", WS_POPUP, WindowLeft,
                                 WindowTop, BandWidth * Bands, WindowHeight, nullptr, nullptr,
                                 wc.hInstance, this);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        ShowWindow(window, SW_SHOW);
        UpdateWindow(window);
    }
    ~BandWindow() { DestroyWindow(window); }

    static void Pump(int ms)
    {
        const DWORD end = GetTickCount() + ms;
        do {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
            Sleep(10);
        } while (static_cast<int>(end - GetTickCount()) > 0);
    }

    HWND window;

private:
    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
    {
        BandWindow* self = reinterpret_cast<BandWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (msg == WM_ERASEBKGND) return 1;
        if (msg == WM_PAINT && self != nullptr) {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(hwnd, &ps);
            for (int i = 0; i < Bands; ++i) {
                RECT r = {i * BandWidth, 0, (i + 1) * BandWidth, WindowHeight};
                HBRUSH brush = CreateSolidBrush(self->bands[i]);
                FillRect(dc, &r, brush);
                DeleteObject(brush);
            }
            EndPaint(hwnd, &ps);
            return 0;
        }
        return DefWindowProcW(hwnd, msg, wp, lp);
    }

    COLORREF bands[Bands];
};

uint32_t PixelAt(const std::vector<uint8_t>& frame, const ScreenGrabber& g, int x, int y)
{
    const int bytes = g.Format().bitsPerPixel / 8;
    const uint8_t* p = frame.data() + (static_cast<size_t>(y) * g.Width() + x) * bytes;
    uint32_t v = 0;
    for (int b = 0; b < bytes; ++b) v |= uint32_t(p[b]) << (8 * b);
    return v;
}

// Captures the window's rectangle until every band's centre shows what is expected (the X
// server maps and paints the window in its own time). With a colour map, a pixel counts as
// the colour 0xRRGGBB its entry holds.
void ExpectBands(ScreenGrabber& g, const COLORREF (&colours)[Bands],
                 const uint32_t (&expected)[Bands], uint32_t mask,
                 const ColourMapEntry* map = nullptr)
{
    BandWindow window(colours);
    std::vector<uint8_t> frame(static_cast<size_t>(g.FrameBufferSize()), 0);
    const Rect area = MakeRect(WindowLeft, WindowTop, WindowLeft + BandWidth * Bands,
                               WindowTop + WindowHeight);
    uint32_t seen[Bands] = {};
    for (int attempt = 0; attempt < 100; ++attempt) {
        BandWindow::Pump(50);
        g.Capture(area, frame.data());
        bool all = true;
        for (int i = 0; i < Bands; ++i) {
            seen[i] = PixelAt(frame, g, WindowLeft + i * BandWidth + BandWidth / 2,
                              WindowTop + WindowHeight / 2) & mask;
            if (map != nullptr)
                seen[i] = (uint32_t(map[seen[i]].red) << 16) | (map[seen[i]].green << 8) |
                          map[seen[i]].blue;
            all = all && seen[i] == expected[i];
        }
        if (all) break;
    }
    for (int i = 0; i < Bands; ++i) EXPECT_EQ(seen[i], expected[i]) << "band " << i;

    // The top-down bitmap is itself a frame buffer where its rows need no padding, and a
    // transfer alone fills it.
    const int bytes = g.Format().bitsPerPixel / 8;
    ASSERT_EQ(g.DirectFrameBuffer() != nullptr, (g.Width() * bytes) % 4 == 0);
    if (g.DirectFrameBuffer() != nullptr) {
        ASSERT_TRUE(g.TransferDirect(area));
        const std::vector<uint8_t> direct(g.DirectFrameBuffer(),
                                          g.DirectFrameBuffer() + g.FrameBufferSize());
        for (int i = 0; i < Bands; ++i) {
            uint32_t v = PixelAt(direct, g, WindowLeft + i * BandWidth + BandWidth / 2,
                                 WindowTop + WindowHeight / 2) & mask;
            if (map != nullptr)
                v = (uint32_t(map[v].red) << 16) | (map[v].green << 8) | map[v].blue;
            EXPECT_EQ(v, expected[i]) << "band " << i << " in the direct frame buffer";
        }
    }
    // Outside the rectangle the frame buffer was not written.
    EXPECT_EQ(PixelAt(frame, g, WindowLeft - 1, WindowTop), 0u);
    EXPECT_EQ(PixelAt(frame, g, WindowLeft, WindowTop + WindowHeight), 0u);
}

TEST(Win32Display, SixteenBitDisplayIsCapturedAs555)
{
    const int bits = DisplayBits();
    if (bits != 16)
        GTEST_SKIP() << "needs a 16-bit display (VTS_XVFB_SCREEN=1024x768x16); this one has "
                     << bits << " bits";
    ScreenGrabber g(false);
    ASSERT_TRUE(g.HasBitmap());
    EXPECT_EQ(g.Format().bitsPerPixel, 16);
    EXPECT_EQ(g.Format().greenMax, 31);
    EXPECT_EQ(g.Format().redShift, 10);
    // Green 132 is 33 of 63 on the display and 16 of 31 in the capture.
    const COLORREF colours[Bands] = {RGB(255, 0, 0), RGB(0, 132, 0), RGB(0, 0, 255),
                                     RGB(255, 255, 255)};
    const uint32_t expected[Bands] = {0x7C00, 0x0200, 0x001F, 0x7FFF};
    ExpectBands(g, colours, expected, 0xFFFF);
}

TEST(Win32Display, TwentyFourBitDisplayIsCapturedAs32)
{
    const int bits = DisplayBits();
    if (bits != 32)
        GTEST_SKIP() << "needs a 32-bit display (VTS_XVFB_SCREEN=1024x768x24); this one has "
                     << bits << " bits";
    ScreenGrabber g(false);
    ASSERT_TRUE(g.HasBitmap());
    EXPECT_EQ(g.Format().bitsPerPixel, 32);
    EXPECT_EQ(g.Format().redShift, 16);
    const COLORREF colours[Bands] = {RGB(0x12, 0x34, 0x56), RGB(255, 0, 0), RGB(0, 0, 255),
                                     RGB(0xFE, 0x01, 0x80)};
    const uint32_t expected[Bands] = {0x123456, 0xFF0000, 0x0000FF, 0xFE0180};
    // The unused byte may hold what the X server left there.
    ExpectBands(g, colours, expected, 0x00FFFFFF);
}

TEST(Win32Display, ForcedEightBitsCapturesIndexesOfTheBitmapsColourTable)
{
    const int bits = DisplayBits();
    if (bits != 16 && bits != 32)
        GTEST_SKIP() << "needs a 16- or 32-bit display; this one has " << bits << " bits";
    ScreenGrabber g(true);
    ASSERT_TRUE(g.HasBitmap());
    EXPECT_EQ(g.Format().bitsPerPixel, 8);
    EXPECT_EQ(g.Format().trueColour, 0);
    ColourMapEntry map[256];
    ASSERT_EQ(g.GetColourMap(0, 256, map), 256);
    // Colours the bitmap's table holds come back as themselves.
    const COLORREF colours[Bands] = {RGB(255, 0, 0), RGB(0, 0, 0), RGB(255, 255, 255),
                                     RGB(0, 0, 255)};
    const uint32_t expected[Bands] = {0xFF0000, 0x000000, 0xFFFFFF, 0x0000FF};
    ExpectBands(g, colours, expected, 0xFF, map);
}

}  // namespace
