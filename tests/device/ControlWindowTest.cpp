// The hidden control window on the Wine desktop: its identity, and every steering message
// from another process with its effect on viewers, the pointer and the broadcasts.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "DeviceServer.h"
#include "ui/ControlMessages.h"

namespace devicetest {
namespace {

using Message = testsupport::RfbTestClient::Message;
using testsupport::RfbTestClient;

// A spot of the screen that no window covers.
const int ProbeX = 700;
const int ProbeY = 500;

using DeviceControlWindow = DeviceTest;

bool RectsWithin(const RfbTestClient& viewer, int left, int top, int right, int bottom)
{
    for (const auto& r : viewer.lastRects)
        if (r.x < left || r.y < top || r.x + r.w > right || r.y + r.h > bottom) return false;
    return !viewer.lastRects.empty();
}

// Input is handled in order with the viewer's other messages: once the answer to a request
// has come, the pointer event sent before it has acted.
bool MovePointer(RfbTestClient* viewer, int x, int y)
{
    return viewer->SendPointerEvent(0, x, y) && viewer->SendUpdateRequest(false, 0, 0, 8, 8) &&
           viewer->ReadUpdate(5000);
}

// Still where it was, a moment after a move that must not have acted.
bool PointerStayed(int x, int y)
{
    Sleep(300);
    POINT at{};
    GetCursorPos(&at);
    return std::abs(at.x - x) <= 1 && std::abs(at.y - y) <= 1;
}

LRESULT SendCopyData(HWND window, ULONG_PTR dwData, const void* data, DWORD size)
{
    COPYDATASTRUCT copy{dwData, size, const_cast<void*>(data)};
    DWORD_PTR result = 1;
    SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy), SMTO_ABORTIFHUNG,
                        5000, &result);
    return static_cast<LRESULT>(result);
}

TEST_F(DeviceControlWindow, IsHiddenNeverActiveAndOwnsOneTrayIcon)
{
    DeviceServer server;
    ASSERT_TRUE(server.Start());
    HWND window = server.Window();
    EXPECT_FALSE(IsWindowVisible(window));
    EXPECT_NE(GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_NOACTIVATE, 0);
    EXPECT_EQ(GetParent(window), nullptr);
    EXPECT_EQ(UiDriver::TrayIcons().size(), 1u);
    // Consumed without effect; answered 0 like every message the window acts on.
    DWORD_PTR result = 1;
    ASSERT_TRUE(SendMessageTimeoutW(window, ControlMessageNothing, 0, 0, SMTO_ABORTIFHUNG, 5000, &result));
    EXPECT_EQ(result, 0u);
    RfbTestClient viewer;
    EXPECT_TRUE(Join(&viewer, server.Port()));
}

// Reported rectangles, the switch between them and polling, and change reports that do not
// count, seen by a viewer while an X client paints the screen.
TEST_F(DeviceControlWindow, ReportedRectanglesAndPolling)
{
    ASSERT_TRUE(PaintRootWindow(0xFF0000, ProbeX, ProbeY));
    DeviceServer server;
    ASSERT_TRUE(server.Start(L"-v"));
    RfbTestClient viewer;
    ASSERT_TRUE(Join(&viewer, server.Port()));
    EXPECT_TRUE(SameColour(viewer.Colour(ProbeX, ProbeY), 0xFF0000));

    // Polling finds a change anywhere, within a few updates.
    ASSERT_TRUE(PaintRootWindow(0x0000FF, ProbeX, ProbeY));
    bool shown = false;
    for (int i = 0; i < 5 && !shown; ++i) {
        ASSERT_TRUE(viewer.SendFullUpdateRequest(true));
        ASSERT_TRUE(viewer.ReadUpdate(3000));
        shown = SameColour(viewer.Colour(ProbeX, ProbeY), 0x0000FF);
    }
    EXPECT_TRUE(shown);

    // Reported changes only: an unreported change stays unseen until its rectangle (right and
    // bottom inclusive) is reported, which answers the pending request with that area alone.
    ASSERT_EQ(server.Ctl(L"reported").exitCode, std::optional<DWORD>(0));
    ASSERT_TRUE(PaintRootWindow(0x00FF00, ProbeX, ProbeY));
    ASSERT_TRUE(viewer.SendFullUpdateRequest(true));
    EXPECT_EQ(viewer.ReadMessage(1500), Message::TimedOut);
    ASSERT_EQ(server.Ctl(L"rect 640 480 767 575").exitCode, std::optional<DWORD>(0));
    ASSERT_TRUE(viewer.ReadUpdate(3000));
    EXPECT_TRUE(RectsWithin(viewer, 640, 480, 768, 576));
    EXPECT_TRUE(SameColour(viewer.Colour(ProbeX, ProbeY), 0x00FF00));

    // Copy-data of another kind, or too short, reports nothing.
    ASSERT_TRUE(PaintRootWindow(0xFFFFFF, ProbeX, ProbeY));
    ASSERT_TRUE(viewer.SendFullUpdateRequest(true));
    uint8_t whole[ChangedRectPayloadSize];
    WriteChangedRect(0, 0, 1023, 767, whole);
    EXPECT_EQ(SendCopyData(server.Window(), CopyDataChangedRect - 1, whole, sizeof whole), 0);
    EXPECT_EQ(SendCopyData(server.Window(), CopyDataChangedRect, whole, sizeof whole - 1), 0);
    EXPECT_EQ(viewer.ReadMessage(1500), Message::TimedOut);
    // Back to polling, the change is found.
    ASSERT_EQ(server.Ctl(L"poll").exitCode, std::optional<DWORD>(0));
    ASSERT_TRUE(viewer.ReadUpdate(3000));
    shown = SameColour(viewer.Colour(ProbeX, ProbeY), 0xFFFFFF);
    for (int i = 0; i < 5 && !shown; ++i) {
        ASSERT_TRUE(viewer.SendFullUpdateRequest(true));
        ASSERT_TRUE(viewer.ReadUpdate(3000));
        shown = SameColour(viewer.Colour(ProbeX, ProbeY), 0xFFFFFF);
    }
    EXPECT_TRUE(shown);
}

TEST_F(DeviceControlWindow, StopClientsEndsEveryConnection)
{
    DeviceServer server;
    ASSERT_TRUE(server.Start(L"-m=2"));
    RfbTestClient first, second;
    ASSERT_TRUE(Join(&first, server.Port()));
    ASSERT_TRUE(Join(&second, server.Port()));
    ASSERT_EQ(server.Ctl(L"stop-clients").exitCode, std::optional<DWORD>(0));
    EXPECT_TRUE(first.WaitForClose(3000));
    EXPECT_TRUE(second.WaitForClose(3000));
    RfbTestClient later;
    EXPECT_TRUE(Join(&later, server.Port()));
}

// 0x7FFE with wParam 0 blocks the input of current and later viewers; non-zero allows it.
TEST_F(DeviceControlWindow, InputMessageActsOnCurrentAndLaterViewers)
{
    DeviceServer server;
    ASSERT_TRUE(server.Start(L"-m=2"));
    RfbTestClient viewer;
    ASSERT_TRUE(Join(&viewer, server.Port()));
    ASSERT_TRUE(MovePointer(&viewer, 300, 200));
    EXPECT_TRUE(PointerNear(300, 200));

    ASSERT_EQ(server.Ctl(L"input off").exitCode, std::optional<DWORD>(0));
    ASSERT_TRUE(MovePointer(&viewer, 500, 400));
    EXPECT_TRUE(PointerStayed(300, 200));
    RfbTestClient later;
    ASSERT_TRUE(Join(&later, server.Port()));
    ASSERT_TRUE(MovePointer(&later, 500, 400));
    EXPECT_TRUE(PointerStayed(300, 200));
    EXPECT_NE(server.Ctl(L"status").output.find("Disable Input: on"), std::string::npos);

    ASSERT_EQ(server.Ctl(L"input on").exitCode, std::optional<DWORD>(0));
    ASSERT_TRUE(MovePointer(&viewer, 500, 400));
    EXPECT_TRUE(PointerNear(500, 400));
}

// The connected-state broadcast reaches another program's window: on admission, on request
// (0x7FFA) and when the last viewer has gone.
TEST_F(DeviceControlWindow, AnnounceAndTheConnectedBroadcast)
{
    DeviceServer server;
    ASSERT_TRUE(server.Start());
    ChildProcess watch(L"\"" + VtsctlPath() + L"\" watch");
    auto lines = [&] {
        std::string output = watch.Output();
        std::vector<std::string> result;
        for (size_t start = 0, end; (end = output.find('\n', start)) != std::string::npos; start = end + 1)
            result.push_back(output.substr(start, end - start));
        return result;
    };
    // Announced until the watcher shows it listens: later broadcasts then reach it.
    ASSERT_TRUE(WaitFor([&] {
        server.Ctl(L"announce");
        return !lines().empty();
    }, 10s));
    const size_t before = lines().size();
    EXPECT_EQ(lines().back(), "WM_VTS_ClientConnected 0\r");

    RfbTestClient viewer;
    ASSERT_TRUE(Join(&viewer, server.Port()));
    ASSERT_TRUE(WaitFor([&] { return lines().size() == before + 1; }, 3s));
    EXPECT_EQ(lines().back(), "WM_VTS_ClientConnected 1\r");
    ASSERT_EQ(server.Ctl(L"announce").exitCode, std::optional<DWORD>(0));
    ASSERT_TRUE(WaitFor([&] { return lines().size() == before + 2; }, 3s));
    EXPECT_EQ(lines().back(), "WM_VTS_ClientConnected 1\r");
    viewer.Close();
    ASSERT_TRUE(WaitFor([&] { return lines().size() == before + 3; }, 3s));
    EXPECT_EQ(lines().back(), "WM_VTS_ClientConnected 0\r");

    // The watch ends with the server.
    EXPECT_EQ(server.Close(), std::optional<DWORD>(0));
    EXPECT_EQ(watch.Wait(3s), std::optional<DWORD>(0));
}

// WM_PALETTECHANGED sends a palette viewer its colour map again.
TEST_F(DeviceControlWindow, PaletteChangedResendsTheColourMap)
{
    DeviceServer server;
    ASSERT_TRUE(server.Start());
    RfbTestClient viewer;
    ASSERT_TRUE(WaitFor([&] { return viewer.Connect(server.Port()); }, 3s));
    ASSERT_TRUE(viewer.Handshake());
    ASSERT_TRUE(viewer.SendSetPixelFormat(testsupport::ColourMapFormat8()));
    ASSERT_TRUE(viewer.SendSetEncodings({0}));
    ASSERT_TRUE(viewer.SendFullUpdateRequest(false));
    ASSERT_TRUE(viewer.ReadUpdate(5000));
    const int maps = viewer.colourMaps;
    EXPECT_GE(maps, 1);

    ASSERT_TRUE(viewer.SendFullUpdateRequest(true));
    EXPECT_EQ(viewer.ReadMessage(1500), Message::TimedOut);
    ASSERT_EQ(server.Ctl(L"palette-changed").exitCode, std::optional<DWORD>(0));
    EXPECT_EQ(viewer.ReadMessage(3000), Message::ColourMap);
    EXPECT_EQ(viewer.colourMaps, maps + 1);
}

// Only a left button press on the tray icon opens the status dialog.
TEST_F(DeviceControlWindow, TrayCallbackOpensTheDialogOnlyForTheLeftButton)
{
    DeviceServer server;
    ASSERT_TRUE(server.Start());
    const DWORD pid = server.Process()->Pid();
    for (LPARAM other : {WM_RBUTTONDOWN, WM_MOUSEMOVE, WM_LBUTTONUP, WM_LBUTTONDBLCLK})
        PostMessageW(server.Window(), ControlMessageTray, 1, other);
    EXPECT_EQ(UiDriver::WaitForWindow(L"#32770", L"Vistelo Server", pid, 1500ms), nullptr);
    ASSERT_EQ(server.Ctl(L"tray-click").exitCode, std::optional<DWORD>(0));
    HWND dialog = UiDriver::WaitForWindow(L"#32770", L"Vistelo Server", pid);
    ASSERT_NE(dialog, nullptr);
    PostMessageW(dialog, WM_CLOSE, 0, 0);
    EXPECT_TRUE(UiDriver::WaitUntilGone(dialog));
}

}  // namespace
}  // namespace devicetest
