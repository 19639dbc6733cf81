// The program's front and end on the Wine desktop: the usage box, the single-instance test,
// the self-install, and the ends of a run by a WM_CLOSE from another process.
#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <iterator>
#include <string>

#include "DeviceServer.h"
#include "app/Usage.h"
#include "platform/Socket.h"
#include "ui/win32/Resource.h"

namespace devicetest {
namespace {

using testsupport::RfbTestClient;

const wchar_t UsageCaption[] = L"vtswce 4.0.0";
// The icon of a message box; hidden when the box has none.
const int MessageBoxIconControl = 0x0440;

std::string FileBytes(const std::wstring& path)
{
    std::ifstream in(Narrow(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::wstring ImagePath(DWORD pid)
{
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (process == nullptr)
        return L"";
    wchar_t path[MAX_PATH] = {};
    DWORD size = MAX_PATH;
    QueryFullProcessImageNameW(process, 0, path, &size);
    CloseHandle(process);
    return path;
}

std::optional<DWORD> WaitForExit(DWORD pid, std::chrono::milliseconds timeout)
{
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (process == nullptr)
        return std::nullopt;
    std::optional<DWORD> code;
    if (WaitForSingleObject(process, static_cast<DWORD>(timeout.count())) == WAIT_OBJECT_0) {
        DWORD exitCode = 0;
        GetExitCodeProcess(process, &exitCode);
        code = exitCode;
    }
    CloseHandle(process);
    return code;
}

bool NoServerWindowFor(std::chrono::milliseconds time)
{
    return !WaitFor([] { return !UiDriver::Windows(L"VTS", L"VT Server").empty(); }, time);
}

using DeviceStartup = DeviceTest;
class DeviceStartupUsage : public DeviceTest, public ::testing::WithParamInterface<const wchar_t*> {};

// A letter that is not an option shows the usage, with the version from the resource in the
// caption, and starts nothing; the box ends the program with 0.
TEST_P(DeviceStartupUsage, UsageBoxShowsVersionAndOptionsAndStartsNothing)
{
    ChildProcess program(L"\"" + VtswcePath() + L"\" " + GetParam());
    ASSERT_TRUE(program.Started());
    HWND box = UiDriver::WaitForWindow(L"#32770", UsageCaption, program.Pid());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(UiDriver::MessageBoxText(box), UsageText);
    EXPECT_EQ(GetWindow(box, GW_OWNER), nullptr);
    DWORD_PTR icon = 0;
    SendMessageTimeoutW(GetDlgItem(box, MessageBoxIconControl), STM_GETICON, 0, 0, SMTO_ABORTIFHUNG,
                        5000, &icon);
    EXPECT_NE(icon, 0u);
    EXPECT_TRUE(UiDriver::Windows(L"VTS", L"VT Server").empty());
    if (std::wstring(GetParam()) == L"-h")
        UiDriver::SaveScreenshot(box, "usage-box");
    UiDriver::Click(box, IDOK);
    EXPECT_EQ(program.Wait(5s), std::optional<DWORD>(0));
}

INSTANTIATE_TEST_SUITE_P(NotAnOption, DeviceStartupUsage,
                         ::testing::Values(L"-h", L"-x -h", L"-m=-4", L"/?"));

// A second start ends at once, silently, and leaves the first alone; its options are parsed
// first, so the usage box still shows.
TEST_F(DeviceStartup, SecondInstanceEndsAtOnceWithZero)
{
    DeviceServer server;
    ASSERT_TRUE(server.Start(L"-v"));
    ChildResult second = RunChild(L"\"" + VtswcePath() + L"\" -v", server.Environment(), "", 5s);
    EXPECT_EQ(second.exitCode, std::optional<DWORD>(0));
    EXPECT_EQ(UiDriver::Windows(L"VTS", L"VT Server").size(), 1u);
    EXPECT_EQ(UiDriver::TrayIcons().size(), 1u);
    RfbTestClient viewer;
    EXPECT_TRUE(Join(&viewer, server.Port()));

    ChildProcess usage(L"\"" + VtswcePath() + L"\" -h", server.Environment());
    HWND box = UiDriver::WaitForWindow(L"#32770", UsageCaption, usage.Pid());
    ASSERT_NE(box, nullptr);
    UiDriver::Click(box, IDOK);
    EXPECT_EQ(usage.Wait(5s), std::optional<DWORD>(0));
    EXPECT_TRUE(server.Process()->Running());
}

// A WM_CLOSE from another process ends the run: the window and the tray icon go, the
// process ends with 0.
TEST_F(DeviceStartup, CloseFromAnotherProcessEndsTheProgram)
{
    ASSERT_TRUE(UiDriver::TrayIcons().empty());
    DeviceServer server;
    ASSERT_TRUE(server.Start());
    EXPECT_EQ(UiDriver::TrayIcons().size(), 1u);
    RfbTestClient viewer;
    ASSERT_TRUE(Join(&viewer, server.Port()));

    ChildResult close = server.Ctl(L"close");
    EXPECT_EQ(close.exitCode, std::optional<DWORD>(0)) << close.output;
    EXPECT_EQ(server.Process()->Wait(5s), std::optional<DWORD>(0));
    EXPECT_FALSE(IsWindow(server.Window()));
    EXPECT_TRUE(WaitFor([] { return UiDriver::TrayIcons().empty(); }, 3s));
    EXPECT_TRUE(viewer.WaitForClose(3000));
}

// A port that cannot be listened on stops only the listener: the user interface stays and
// Exit still ends the program normally.
TEST_F(DeviceStartup, WithoutListeningSocketTheInterfaceStillWorks)
{
    DeviceServer server;
    SocketHandle occupier = SocketCreateStream();
    ASSERT_TRUE(SocketBindAny(occupier, static_cast<uint16>(server.Port())));
    ASSERT_TRUE(SocketListen(occupier, 5));
    ASSERT_TRUE(server.Start());
    // Only the occupier's backlog takes the connection: nobody greets.
    RfbTestClient viewer;
    ASSERT_TRUE(WaitFor([&] { return viewer.Connect(server.Port()); }, 3s));
    EXPECT_TRUE(viewer.Silent(1500));

    HWND dialog = server.OpenStatusDialog();
    ASSERT_NE(dialog, nullptr);
    UiDriver::Click(dialog, IDC_EXIT);
    EXPECT_EQ(server.Process()->Wait(5s), std::optional<DWORD>(0));
    SocketClose(occupier);
}

// -I copies the program into the Windows folder and starts the copy with the command line
// before the switch; the installing instance ends with 0. What the copy does shows which
// options reached it.
struct InstallCase {
    const wchar_t* commandLine;
    const char* greeting;  // the copy's version text shows whether -v reached it
    bool twoViewers;       // -m=2 reached it and -x did not: a third viewer waits
};

class DeviceStartupInstall : public DeviceTest, public ::testing::WithParamInterface<InstallCase> {
protected:
    void TearDown() override
    {
        DeviceTest::TearDown();
        DeleteFileW(InstalledPath);
    }
    static constexpr const wchar_t* InstalledPath = L"C:\\windows\\vtswce.exe";
};

TEST_P(DeviceStartupInstall, CopiesIntoWindowsAndStartsTheCopy)
{
    const InstallCase& c = GetParam();
    DeleteFileW(InstalledPath);
    std::map<std::wstring, std::wstring> environment{{L"VTS_PORT", std::to_wstring(FreePort())}};
    const int port = std::stoi(environment[L"VTS_PORT"]);
    // "\Windows\" is on the current drive on the desktop.
    ChildResult installer = RunChild(L"\"" + VtswcePath() + L"\" " + c.commandLine, environment,
                                     "", 10s, L"C:\\");
    EXPECT_EQ(installer.exitCode, std::optional<DWORD>(0)) << installer.output;
    ASSERT_EQ(FileBytes(InstalledPath), FileBytes(VtswcePath()));

    // The control window is never visible.
    HWND window = nullptr;
    ASSERT_TRUE(WaitFor([&] {
        auto windows = UiDriver::Windows(L"VTS", L"VT Server");
        window = windows.empty() ? nullptr : windows.front();
        return window != nullptr;
    }, 10s));
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    EXPECT_EQ(_wcsicmp(ImagePath(pid).c_str(), InstalledPath), 0) << Narrow(ImagePath(pid));

    // The whole handshake: a viewer that left after the greeting would hold the listener
    // until its time limit.
    RfbTestClient first;
    ASSERT_TRUE(WaitFor([&] { return first.Connect(port); }, 5s));
    EXPECT_EQ(first.ReadVersion(), c.greeting);
    uint32_t security = 0;
    ASSERT_TRUE(first.SendVersion() && first.ReadUint32(&security));
    ASSERT_EQ(security, 1u);
    ASSERT_TRUE(first.SendClientInit() && first.ReadServerInit());
    if (c.twoViewers) {
        RfbTestClient second, waiting;
        ASSERT_TRUE(Join(&second, port));
        ASSERT_TRUE(waiting.Connect(port));
        EXPECT_TRUE(waiting.Silent(1500));
        ASSERT_TRUE(first.SendFullUpdateRequest(false));
        EXPECT_TRUE(first.ReadUpdate(3000));
    }
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(WaitForExit(pid, 10s), std::optional<DWORD>(0));
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, DeviceStartupInstall,
    ::testing::Values(InstallCase{L"-v -m=2 -I -x", "RFB 003.003\n", true},
                      InstallCase{L"-v /I -x", "RFB 003.003\n", false},
                      InstallCase{L"-I -v", "VTP 001.001\n", false}));

// A copy that fails is reported on the standard output with the destination, and nothing is
// started.
TEST_F(DeviceStartup, FailedCopyPrintsTheDestinationAndStartsNothing)
{
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring program = std::wstring(temp) + L"vtsfail.exe";
    const wchar_t blocker[] = L"C:\\windows\\vtsfail.exe";
    ASSERT_TRUE(CopyFileW(VtswcePath().c_str(), program.c_str(), FALSE));
    // A folder of that name cannot be replaced by a file.
    ASSERT_TRUE(CreateDirectoryW(blocker, nullptr));
    ChildResult installer = RunChild(L"\"" + program + L"\" -v -I", {}, "", 10s, L"C:\\");
    RemoveDirectoryW(blocker);
    DeleteFileW(program.c_str());
    EXPECT_EQ(installer.exitCode, std::optional<DWORD>(0));
    // The standard output is in text mode: the line ends as the platform ends lines.
    EXPECT_EQ(installer.output, "error copy \\Windows\\vtsfail.exe\r\n");
    EXPECT_TRUE(NoServerWindowFor(1500ms));
}

}  // namespace
}  // namespace devicetest
