// vtswce.exe serving the Xvfb display under Wine: the announced format at the display's depth
// (this group runs at Xvfb depths 16 and 24), what an X client draws, typed keys reaching the
// focused program and the pointer going where the viewer puts it.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "DeviceServer.h"

namespace devicetest {
namespace {

using testsupport::RfbTestClient;

using DeviceServing = DeviceTest;

const int ProbeX = 700;
const int ProbeY = 500;

// The server format by display depth; Wine shows an Xvfb of depth 24 as 32 bits per pixel.
PixelFormat ExpectedFormat(int bits)
{
    if (bits == 16)
        return testsupport::TrueColourFormat(16, 16, false, 31, 31, 31, 10, 5, 0);
    return testsupport::TrueColourFormat(32, 32, false, 255, 255, 255, 16, 8, 0);
}

TEST_F(DeviceServing, AnnouncesTheDisplayAndServesWhatAnXClientDraws)
{
    const int bits = UiDriver::DisplayBits();
    ASSERT_TRUE(bits == 16 || bits == 32) << bits;
    ASSERT_TRUE(PaintRootWindow(0xFF0000, ProbeX, ProbeY));
    DeviceServer server;
    ASSERT_TRUE(server.Start(L"-v -m=2"));

    // In the server's own format, Hextile.
    RfbTestClient viewer;
    ASSERT_TRUE(WaitFor([&] { return viewer.Connect(server.Port()); }, 3s));
    EXPECT_EQ(viewer.ReadVersion(), "RFB 003.003\n");
    uint32_t security = 0;
    ASSERT_TRUE(viewer.SendVersion() && viewer.ReadUint32(&security));
    EXPECT_EQ(security, 1u);
    ASSERT_TRUE(viewer.SendClientInit() && viewer.ReadServerInit());
    const SIZE screen = UiDriver::ScreenSize();
    EXPECT_EQ(viewer.width, screen.cx);
    EXPECT_EQ(viewer.height, screen.cy);
    const PixelFormat expected = ExpectedFormat(bits);
    EXPECT_TRUE(SamePixelFormat(viewer.serverFormat, expected));
    EXPECT_EQ(viewer.serverFormat.bitsPerPixel, expected.bitsPerPixel);
    EXPECT_EQ(viewer.serverFormat.depth, expected.depth);
    EXPECT_EQ(viewer.desktopName, "ZYRK");
    ASSERT_TRUE(viewer.SendSetEncodings({5, 0}));
    ASSERT_TRUE(viewer.SendFullUpdateRequest(false));
    ASSERT_TRUE(viewer.ReadUpdate(5000));
    EXPECT_TRUE(SameColour(viewer.Colour(ProbeX, ProbeY), 0xFF0000));

    // In a format of its own, Raw.
    RfbTestClient other;
    ASSERT_TRUE(Join(&other, server.Port()));
    EXPECT_TRUE(SameColour(other.Colour(ProbeX, ProbeY), 0xFF0000));

    // What the X client changes reaches both within a few updates (the looks may find the
    // painted area in more than one step, and other changes of the desktop go out as found).
    ASSERT_TRUE(PaintRootWindow(0x0000FF, ProbeX, ProbeY));
    for (RfbTestClient* v : {&viewer, &other}) {
        bool shown = false;
        for (int i = 0; i < 5 && !shown; ++i) {
            ASSERT_TRUE(v->SendFullUpdateRequest(true));
            ASSERT_TRUE(v->ReadUpdate(3000));
            shown = SameColour(v->Colour(ProbeX, ProbeY), 0x0000FF);
        }
        EXPECT_TRUE(shown);
    }
}

// Tight from the device build, its JPEG through the libjpeg the build compiled: a viewer
// asking as noVNC does and a lossless 16-bit one both get Tight rectangles that decode to
// what is drawn.
TEST_F(DeviceServing, ServesTightWithAndWithoutJpeg)
{
    ASSERT_TRUE(PaintRootWindow(0x00FF00, ProbeX, ProbeY));
    DeviceServer server;
    ASSERT_TRUE(server.Start(L"-v -m=2"));
    const struct {
        PixelFormat format;
        std::vector<int32_t> encodings;
    } viewers[] = {
        {testsupport::TrueColourFormat(32, 24, false, 255, 255, 255, 0, 8, 16), {7, 5, 0, -26, -254}},
        {testsupport::TrueColourFormat(16, 16, false, 31, 63, 31, 11, 5, 0), {7}},
    };
    for (const auto& v : viewers) {
        SCOPED_TRACE(static_cast<int>(v.format.bitsPerPixel));
        RfbTestClient viewer;
        ASSERT_TRUE(WaitFor([&] { return viewer.Connect(server.Port()); }, 3s));
        ASSERT_TRUE(viewer.Handshake());
        ASSERT_TRUE(viewer.SendSetPixelFormat(v.format) && viewer.SendSetEncodings(v.encodings));
        ASSERT_TRUE(viewer.SendFullUpdateRequest(false));
        ASSERT_TRUE(viewer.ReadUpdate(10000)) << viewer.decodeError;
        ASSERT_FALSE(viewer.lastRects.empty());
        for (const auto& rect : viewer.lastRects) {
            EXPECT_EQ(rect.encoding, 7);
        }
        EXPECT_TRUE(SameColour(viewer.Colour(ProbeX, ProbeY), 0x00FF00));
    }
}

// Keys a viewer types reach the program that has the keyboard: Wine's Notepad.
TEST_F(DeviceServing, TypedKeysReachTheFocusedProgram)
{
    DeviceServer server;
    ASSERT_TRUE(server.Start());
    RfbTestClient viewer;
    ASSERT_TRUE(Join(&viewer, server.Port()));

    ChildProcess notepad(L"C:\\windows\\notepad.exe");
    HWND window = UiDriver::WaitForWindow(L"Notepad", nullptr, notepad.Pid());
    ASSERT_NE(window, nullptr);
    HWND edit = FindWindowExW(window, nullptr, L"Edit", nullptr);
    ASSERT_NE(edit, nullptr);
    // As a user would give it the keyboard, once it takes input.
    WaitForInputIdle(notepad.Handle(), 5000);
    UiDriver::ClickWindowCentre(edit);
    ASSERT_TRUE(WaitFor([&] { return GetForegroundWindow() == window; }, 5s));

    const std::string typed = "hello 42";
    for (char c : typed) {
        ASSERT_TRUE(viewer.SendKeyEvent(true, static_cast<uint32_t>(c)));
        ASSERT_TRUE(viewer.SendKeyEvent(false, static_cast<uint32_t>(c)));
    }
    EXPECT_TRUE(WaitFor([&] { return UiDriver::Text(edit) == Widen(typed); }, 5s))
        << Narrow(UiDriver::Text(edit)) << " fg " << GetForegroundWindow() << " np " << window;
}

TEST_F(DeviceServing, PointerGoesWhereTheViewerPutsIt)
{
    DeviceServer server;
    ASSERT_TRUE(server.Start());
    RfbTestClient viewer;
    ASSERT_TRUE(Join(&viewer, server.Port()));
    const SIZE screen = UiDriver::ScreenSize();
    const POINT places[] = {{100, 80}, {screen.cx / 2, screen.cy / 2}, {screen.cx - 2, screen.cy - 2}};
    for (const POINT& p : places) {
        SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
        ASSERT_TRUE(viewer.SendPointerEvent(0, p.x, p.y));
        EXPECT_TRUE(PointerNear(p.x, p.y));
    }
}

// With -w the same server speaks RFB inside WebSocket, password and all.
TEST_F(DeviceServing, WebSocketPortServesTheSameConnection)
{
    ASSERT_TRUE(PaintRootWindow(0x00FF00, ProbeX, ProbeY));
    const int webSocketPort = FreePort();
    DeviceServer server;
    ASSERT_TRUE(server.Start(L"-v -w=" + std::to_wstring(webSocketPort)));
    ASSERT_EQ(server.Ctl(L"password", "secret\nsecret\n").exitCode, std::optional<DWORD>(0));

    RfbTestClient viewer;
    ASSERT_TRUE(WaitFor([&] { return viewer.ConnectWebSocket(webSocketPort); }, 5s))
        << viewer.upgradeAnswer;
    EXPECT_NE(viewer.upgradeAnswer.find("Sec-WebSocket-Protocol: binary\r\n"), std::string::npos);
    EXPECT_EQ(viewer.ReadVersion(), "RFB 003.003\n");
    uint32_t security = 0;
    ASSERT_TRUE(viewer.SendVersion() && viewer.ReadUint32(&security));
    EXPECT_EQ(security, 2u);
    uint32_t result = 1;
    ASSERT_TRUE(viewer.AnswerChallenge("secret") && viewer.ReadUint32(&result));
    EXPECT_EQ(result, 0u);
    ASSERT_TRUE(viewer.SendClientInit() && viewer.ReadServerInit());
    EXPECT_EQ(viewer.width, UiDriver::ScreenSize().cx);
    ASSERT_TRUE(viewer.SendSetEncodings({5, 0}));
    ASSERT_TRUE(viewer.SendFullUpdateRequest(false));
    ASSERT_TRUE(viewer.ReadUpdate(5000));
    EXPECT_TRUE(SameColour(viewer.Colour(ProbeX, ProbeY), 0x00FF00));

    // A frame no browser may send ends the connection with a close frame.
    const uint8_t unmasked[] = {0x82, 0x01, 0x00};
    ASSERT_TRUE(viewer.SendWire(unmasked, sizeof unmasked));
    EXPECT_TRUE(viewer.WaitForClose(3000));
    EXPECT_EQ(viewer.closeCode, 1002);
}

}  // namespace
}  // namespace devicetest
