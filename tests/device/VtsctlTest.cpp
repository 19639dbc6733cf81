// vtsctl.exe's status dialog commands on the device: they act on the real status and password
// dialogs, as an operator would, and leave no dialog behind that they opened.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "DeviceServer.h"
#include "auth/VncAuth.h"

namespace devicetest {
namespace {

using testsupport::RfbTestClient;

using DeviceVtsctl = DeviceTest;

bool NoStatusDialog()
{
    return UiDriver::Windows(L"#32770", L"Vistelo Server").empty();
}

std::vector<uint8_t> Obscured(const char* password)
{
    uint8 bytes[ObscuredPasswordSize];
    ObscurePassword(bytes, password);
    return std::vector<uint8_t>(bytes, bytes + ObscuredPasswordSize);
}

TEST_F(DeviceVtsctl, StatusAndSwitchesReadAndSetTheDialog)
{
    DeviceServer server;
    ASSERT_TRUE(server.Start(L"-k"));
    RfbTestClient viewer;
    ASSERT_TRUE(Join(&viewer, server.Port()));
    ChildResult status = server.Ctl(L"status");
    EXPECT_EQ(status.exitCode, std::optional<DWORD>(0));
    EXPECT_EQ(status.output,
              "Version: 4.0.0\r\nClient: 127.0.0.1\r\nDisable Input: off\r\nDisable Kbd.: on\r\n");
    EXPECT_TRUE(WaitFor(NoStatusDialog, 3s));

    EXPECT_EQ(server.Ctl(L"disable-input on").exitCode, std::optional<DWORD>(0));
    EXPECT_EQ(server.Ctl(L"disable-keyboard off").exitCode, std::optional<DWORD>(0));
    status = server.Ctl(L"status");
    EXPECT_NE(status.output.find("Disable Input: on\r\nDisable Kbd.: off"), std::string::npos)
        << status.output;

    // A dialog the operator opened stays open.
    HWND dialog = server.OpenStatusDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(server.Ctl(L"status").exitCode, std::optional<DWORD>(0));
    EXPECT_TRUE(IsWindowVisible(dialog));
    PostMessageW(dialog, WM_CLOSE, 0, 0);
    EXPECT_TRUE(UiDriver::WaitUntilGone(dialog));

    EXPECT_EQ(server.Ctl(L"drop-connection").exitCode, std::optional<DWORD>(0));
    EXPECT_TRUE(viewer.WaitForClose(3000));
    EXPECT_EQ(server.Ctl(L"exit").exitCode, std::optional<DWORD>(0));
    EXPECT_EQ(server.Process()->Wait(5s), std::optional<DWORD>(0));
}

TEST_F(DeviceVtsctl, PasswordGoesThroughThePasswordDialog)
{
    DeviceServer server;
    ASSERT_TRUE(server.Start());
    ChildResult set = server.Ctl(L"password", "pass\npass\n");
    EXPECT_EQ(set.exitCode, std::optional<DWORD>(0)) << set.output;
    EXPECT_EQ(ReadStoredPassword().bytes, Obscured("pass"));

    ChildResult differ = server.Ctl(L"password", "one\ntwo\n");
    EXPECT_EQ(differ.exitCode, std::optional<DWORD>(1));
    EXPECT_NE(differ.output.find("Password 1 <> Password 2"), std::string::npos) << differ.output;
    EXPECT_EQ(ReadStoredPassword().bytes, Obscured("pass"));

    ChildResult disable = server.Ctl(L"password", "\n\n");
    EXPECT_EQ(disable.exitCode, std::optional<DWORD>(0)) << disable.output;
    EXPECT_NE(disable.output.find("Server Password diasabled!"), std::string::npos);
    StoredValue stored = ReadStoredPassword();
    EXPECT_TRUE(stored.exists && stored.bytes.empty());

    // Only a line's first characters count; the rest of a long line is not the next line.
    const std::string longLine = "abcdefgh" + std::string(600, 'x') + "\n";
    ChildResult longer = server.Ctl(L"password", longLine + "abcdefgh\n");
    EXPECT_EQ(longer.exitCode, std::optional<DWORD>(0)) << longer.output;
    EXPECT_EQ(ReadStoredPassword().bytes, Obscured("abcdefgh"));

    ChildResult ended = server.Ctl(L"password", "half\n");
    EXPECT_EQ(ended.exitCode, std::optional<DWORD>(1));
    EXPECT_TRUE(WaitFor(NoStatusDialog, 3s));
    EXPECT_TRUE(UiDriver::Windows(L"#32770", L"Enter Server Password").empty());
}

TEST_F(DeviceVtsctl, ViewPasswordGoesThroughTheDialogsViewOnlyPage)
{
    DeviceServer server;
    ASSERT_TRUE(server.Start());
    ASSERT_EQ(server.Ctl(L"password", "full\nfull\n").exitCode, std::optional<DWORD>(0));
    ChildResult set = server.Ctl(L"view-password", "look\nlook\n");
    EXPECT_EQ(set.exitCode, std::optional<DWORD>(0)) << set.output;
    EXPECT_EQ(ReadStoredPassword(L"viewpwd").bytes, Obscured("look"));
    EXPECT_EQ(ReadStoredPassword().bytes, Obscured("full")) << "the full password stays";

    // Its viewer gets in with it; removing it leaves the full password alone.
    RfbTestClient watching;
    EXPECT_TRUE(Join(&watching, server.Port(), "look"));
    ChildResult removed = server.Ctl(L"view-password", "\n\n");
    EXPECT_EQ(removed.exitCode, std::optional<DWORD>(0)) << removed.output;
    EXPECT_NE(removed.output.find("View-only password disabled!"), std::string::npos);
    StoredValue view = ReadStoredPassword(L"viewpwd");
    EXPECT_TRUE(view.exists && view.bytes.empty());
    EXPECT_EQ(ReadStoredPassword().bytes, Obscured("full"));
    EXPECT_TRUE(WaitFor(NoStatusDialog, 3s));
}

// A 3.3 viewer without a password up to ClientInit, which -q answers only after the question.
bool StartViewer(RfbTestClient* viewer, int port)
{
    uint32_t security = 0;
    return viewer->Connect(port) && viewer->ReadVersion().size() == 12 && viewer->SendVersion() &&
           viewer->ReadUint32(&security) && security == 1 && viewer->SendClientInit();
}

TEST_F(DeviceVtsctl, TheAccessDialogAsksAndItsOrVtsctlsAnswerDecides)
{
    DeviceServer server;
    ASSERT_TRUE(server.Start(L"-q -m=2"));
    const DWORD pid = server.Process()->Pid();

    RfbTestClient accepted;
    ASSERT_TRUE(StartViewer(&accepted, server.Port()));
    HWND dialog = UiDriver::WaitForWindow(L"#32770", L"Remote Access", pid);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(UiDriver::ItemText(dialog, 1020), L"Allow remote access from 127.0.0.1?");
    EXPECT_EQ(UiDriver::ItemText(dialog, 1021).rfind(L"Rejected in ", 0), 0u);
    EXPECT_TRUE(accepted.Silent(300)) << "ServerInit waits for the answer";
    EXPECT_EQ(server.Ctl(L"accept").exitCode, std::optional<DWORD>(0));
    EXPECT_TRUE(accepted.ReadServerInit());
    EXPECT_TRUE(UiDriver::WaitUntilGone(dialog));

    RfbTestClient rejected;
    ASSERT_TRUE(StartViewer(&rejected, server.Port()));
    dialog = UiDriver::WaitForWindow(L"#32770", L"Remote Access", pid);
    ASSERT_NE(dialog, nullptr);
    UiDriver::Click(dialog, 1023);
    size_t received = 99;
    EXPECT_TRUE(rejected.WaitForClose(5000, &received));
    EXPECT_EQ(received, 0u) << "ServerInit must be withheld";
    EXPECT_TRUE(UiDriver::WaitUntilGone(dialog));
}

TEST_F(DeviceVtsctl, WithoutServerItFailsAndUsageErrorsAreCode2)
{
    ChildResult alone = RunChild(L"\"" + VtsctlPath() + L"\" status");
    EXPECT_EQ(alone.exitCode, std::optional<DWORD>(1));
    EXPECT_NE(alone.output.find("no vtswce is running"), std::string::npos) << alone.output;
    EXPECT_EQ(RunChild(L"\"" + VtsctlPath() + L"\" input maybe").exitCode, std::optional<DWORD>(2));
    EXPECT_EQ(RunChild(L"\"" + VtsctlPath() + L"\" help").exitCode, std::optional<DWORD>(0));
}

}  // namespace
}  // namespace devicetest
