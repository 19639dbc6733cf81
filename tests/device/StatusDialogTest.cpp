// The status dialog on the Wine desktop, opened by real clicks on the tray icon: what it shows,
// one dialog at a time, its switches for later connections, Drop Connection, Change Password
// and Exit.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "DeviceServer.h"
#include "ui/win32/Resource.h"

namespace devicetest {
namespace {

using testsupport::RfbTestClient;

using DeviceStatusDialog = DeviceTest;

const uint32_t KeysymA = 0x61;

// What a viewer's input did, seen on the desktop: the pointer position and the key state,
// after the answer to a request that followed the events.
struct InputSeen {
    bool pointer;
    bool key;
};

bool KeyDown()
{
    return (GetAsyncKeyState('A') & 0x8000) != 0;
}

// The pointer is not put anywhere first: a warp of the test's own could reach the desktop
// after the viewer's move. Each try uses a new position instead.
InputSeen TryInput(RfbTestClient* viewer, int x, int y)
{
    InputSeen seen{false, false};
    if (!viewer->SendPointerEvent(0, x, y) || !viewer->SendKeyEvent(true, KeysymA) ||
        !viewer->SendUpdateRequest(false, 0, 0, 8, 8) || !viewer->ReadUpdate(5000))
        return seen;
    seen.pointer = PointerNear(x, y);
    seen.key = WaitFor(KeyDown, 1s);
    viewer->SendKeyEvent(false, KeysymA);
    viewer->SendUpdateRequest(false, 0, 0, 8, 8);
    viewer->ReadUpdate(5000);
    WaitFor([] { return !KeyDown(); }, 1s);
    return seen;
}

// A window of the test's own, to take the foreground from the dialog.
class ForegroundWindow {
public:
    ForegroundWindow()
    {
        window = CreateWindowExW(0, L"Static", L"elsewhere", WS_POPUP | WS_VISIBLE, 0, 300, 100, 40,
                                 nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        SetForegroundWindow(window);
    }

    ~ForegroundWindow() { DestroyWindow(window); }
    HWND window;
};

TEST_F(DeviceStatusDialog, ShowsVersionAndAddressAndComesForwardOnASecondClick)
{
    DeviceServer server;
    ASSERT_TRUE(server.Start());
    RfbTestClient viewer;
    ASSERT_TRUE(Join(&viewer, server.Port()));
    HWND dialog = server.OpenStatusDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(UiDriver::ItemText(dialog, IDC_VERSION_TEXT), L"4.0.0");
    EXPECT_EQ(UiDriver::ItemText(dialog, IDC_CLIENT_TEXT), L"127.0.0.1");
    EXPECT_TRUE(UiDriver::Enabled(dialog, IDC_DROP_CONNECTION));
    EXPECT_FALSE(UiDriver::Checked(dialog, IDC_DISABLE_INPUT));
    EXPECT_FALSE(UiDriver::Checked(dialog, IDC_DISABLE_KEYBOARD));
    EXPECT_EQ(GetWindow(dialog, GW_OWNER), server.Window());
    // Centred in the full-screen area by its client size.
    RECT window{}, client{};
    GetWindowRect(dialog, &window);
    GetClientRect(dialog, &client);
    EXPECT_EQ(window.left, GetSystemMetrics(SM_CXFULLSCREEN) / 2 - client.right / 2);
    EXPECT_EQ(window.top, GetSystemMetrics(SM_CYFULLSCREEN) / 2 - client.bottom / 2);
    UiDriver::SaveScreenshot(dialog, "status-dialog");

    {
        ForegroundWindow elsewhere;
        ASSERT_TRUE(WaitFor([&] { return GetForegroundWindow() == elsewhere.window; }, 3s));
        // The shell's message for a second click; a real click would first activate Wine's
        // stand-alone tray window, which the device's shell does not have.
        ASSERT_EQ(server.Ctl(L"tray-click").exitCode, std::optional<DWORD>(0));
        EXPECT_TRUE(WaitFor([&] { return GetForegroundWindow() == dialog; }, 3s));
        EXPECT_EQ(UiDriver::Windows(L"#32770", L"Vistelo Server").size(), 1u);
    }

    // The close box closes it like Cancel; the program runs on.
    PostMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_TRUE(UiDriver::WaitUntilGone(dialog));
    EXPECT_TRUE(server.Process()->Running());
    ASSERT_TRUE(viewer.SendFullUpdateRequest(false));
    EXPECT_TRUE(viewer.ReadUpdate(3000));
}

// Without a viewer the address is empty and Drop Connection is enabled all the same; the
// switches show the start-up options.
TEST_F(DeviceStatusDialog, ShowsTheStartUpSwitches)
{
    struct Case {
        const wchar_t* args;
        bool input;
        bool keyboard;
    };
    for (const Case& c : {Case{L"", false, false}, Case{L"-i", true, false}, Case{L"-k", false, true}}) {
        SCOPED_TRACE(Narrow(c.args));
        DeviceServer server;
        ASSERT_TRUE(server.Start(c.args));
        HWND dialog = server.OpenStatusDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(UiDriver::ItemText(dialog, IDC_CLIENT_TEXT), L"");
        EXPECT_TRUE(UiDriver::Enabled(dialog, IDC_DROP_CONNECTION));
        EXPECT_EQ(UiDriver::Checked(dialog, IDC_DISABLE_INPUT), c.input);
        EXPECT_EQ(UiDriver::Checked(dialog, IDC_DISABLE_KEYBOARD), c.keyboard);
        PostMessageW(dialog, WM_CLOSE, 0, 0);
        EXPECT_TRUE(UiDriver::WaitUntilGone(dialog));
        EXPECT_EQ(server.Close(), std::optional<DWORD>(0));
    }
}

// The two switches change only the options, which each connection copies when it is
// admitted: viewers already connected keep what they had.
TEST_F(DeviceStatusDialog, SwitchesActOnLaterConnectionsOnly)
{
    DeviceServer server;
    ASSERT_TRUE(server.Start(L"-m=3"));
    RfbTestClient first;
    ASSERT_TRUE(Join(&first, server.Port()));
    InputSeen seen = TryInput(&first, 300, 200);
    ASSERT_TRUE(seen.pointer && seen.key);

    HWND dialog = server.OpenStatusDialog();
    ASSERT_NE(dialog, nullptr);
    UiDriver::Click(dialog, IDC_DISABLE_KEYBOARD);
    ASSERT_TRUE(WaitFor([&] { return UiDriver::Checked(dialog, IDC_DISABLE_KEYBOARD); }, 3s));
    RfbTestClient second;
    ASSERT_TRUE(Join(&second, server.Port()));
    seen = TryInput(&second, 310, 210);
    EXPECT_TRUE(seen.pointer);
    EXPECT_FALSE(seen.key);

    UiDriver::Click(dialog, IDC_DISABLE_INPUT);
    ASSERT_TRUE(WaitFor([&] { return UiDriver::Checked(dialog, IDC_DISABLE_INPUT); }, 3s));
    PostMessageW(dialog, WM_CLOSE, 0, 0);
    ASSERT_TRUE(UiDriver::WaitUntilGone(dialog));
    RfbTestClient third;
    ASSERT_TRUE(Join(&third, server.Port()));
    seen = TryInput(&third, 320, 220);
    EXPECT_FALSE(seen.pointer);
    EXPECT_FALSE(seen.key);

    seen = TryInput(&first, 330, 230);
    EXPECT_TRUE(seen.pointer && seen.key);
    seen = TryInput(&second, 340, 240);
    EXPECT_TRUE(seen.pointer);
    EXPECT_FALSE(seen.key);
    const std::string status = server.Ctl(L"status").output;
    EXPECT_NE(status.find("Disable Input: on"), std::string::npos) << status;
    EXPECT_NE(status.find("Disable Kbd.: on"), std::string::npos) << status;
}

// Drop Connection closes the dialog and ends the connection whose address it shows, the
// oldest; the others stay.
TEST_F(DeviceStatusDialog, DropConnectionEndsTheOldestViewer)
{
    DeviceServer server;
    ASSERT_TRUE(server.Start(L"-m=2"));
    RfbTestClient oldest, newer;
    ASSERT_TRUE(Join(&oldest, server.Port()));
    ASSERT_TRUE(Join(&newer, server.Port()));
    HWND dialog = server.OpenStatusDialog();
    ASSERT_NE(dialog, nullptr);
    UiDriver::Click(dialog, IDC_DROP_CONNECTION);
    EXPECT_TRUE(UiDriver::WaitUntilGone(dialog));
    EXPECT_TRUE(oldest.WaitForClose(3000));
    ASSERT_TRUE(newer.SendFullUpdateRequest(false));
    EXPECT_TRUE(newer.ReadUpdate(3000));

    // With nobody to drop it only closes.
    newer.Close();
    ASSERT_TRUE(WaitFor([&] { return server.Ctl(L"status").output.find("Client: \r\n") != std::string::npos; }, 5s));
    dialog = server.OpenStatusDialog();
    ASSERT_NE(dialog, nullptr);
    UiDriver::Click(dialog, IDC_DROP_CONNECTION);
    EXPECT_TRUE(UiDriver::WaitUntilGone(dialog));
    RfbTestClient later;
    EXPECT_TRUE(Join(&later, server.Port()));
}

TEST_F(DeviceStatusDialog, CancelledPasswordDialogLeavesTheStatusOpen)
{
    DeviceServer server;
    ASSERT_TRUE(server.Start());
    HWND dialog = server.OpenStatusDialog();
    ASSERT_NE(dialog, nullptr);
    HWND password = server.OpenPasswordDialog(dialog);
    ASSERT_NE(password, nullptr);
    EXPECT_EQ(GetWindow(password, GW_OWNER), dialog);
    UiDriver::Click(password, IDC_CLOSE_COMMAND);
    EXPECT_TRUE(UiDriver::WaitUntilGone(password));
    EXPECT_TRUE(IsWindowVisible(dialog));
    EXPECT_EQ(UiDriver::ItemText(dialog, IDC_VERSION_TEXT), L"4.0.0");
    EXPECT_FALSE(ReadStoredPassword().exists);
    PostMessageW(dialog, WM_CLOSE, 0, 0);
    EXPECT_TRUE(UiDriver::WaitUntilGone(dialog));
}

// Exit closes the dialog and the control window; the program ends with 0 and its tray icon
// goes.
TEST_F(DeviceStatusDialog, ExitEndsTheProgram)
{
    DeviceServer server;
    ASSERT_TRUE(server.Start());
    RfbTestClient viewer;
    ASSERT_TRUE(Join(&viewer, server.Port()));
    HWND dialog = server.OpenStatusDialog();
    ASSERT_NE(dialog, nullptr);
    UiDriver::Click(dialog, IDC_EXIT);
    EXPECT_EQ(server.Process()->Wait(5s), std::optional<DWORD>(0));
    EXPECT_FALSE(IsWindow(dialog));
    EXPECT_TRUE(WaitFor([] { return UiDriver::TrayIcons().empty(); }, 3s));
    EXPECT_TRUE(viewer.WaitForClose(3000));
}

}  // namespace
}  // namespace devicetest
