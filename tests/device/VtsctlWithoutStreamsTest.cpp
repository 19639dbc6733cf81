// vtsctl.exe on an image without the console and standard I/O components: started with no
// standard streams, its text comes in one message box, and the exit code is what it would be
// with a console.
#include <gtest/gtest.h>

#include <windows.h>

#include <cwchar>
#include <optional>
#include <string>

#include "DeviceServer.h"

namespace devicetest {
namespace {

using DeviceVtsctlWithoutStreams = DeviceTest;

// The box's icon control; hidden when the box has none.
const int MessageBoxIconControl = 0x0440;

struct StreamlessCase {
    const wchar_t* arguments;
    DWORD exitCode;
    const wchar_t* boxText;  // how the box's text starts
    bool informationIcon;    // output only; an error box has no icon
};

const wchar_t Usage[] = L"usage: vtsctl COMMAND [ARGUMENTS]\nsteers the running vtswce\n";
const wchar_t UsageEnd[] = L"exit codes: 0 done, 1 no running server or another failure, 2 usage error\n";

}  // namespace

TEST_F(DeviceVtsctlWithoutStreams, TextGoesToOneBoxAndTheExitCodeStays)
{
    const StreamlessCase cases[] = {
        {L"help", 0, Usage, true},
        {L"frobnicate", 2, L"vtsctl: unknown command\nusage: vtsctl COMMAND", false},
        {L"status", 1, L"vtsctl: no vtswce is running (no window of class VTS named VT Server)\n",
         false},
    };
    for (const StreamlessCase& c : cases) {
        SCOPED_TRACE(Narrow(c.arguments));
        std::wstring line = L"\"" + VtsctlPath() + L"\" " + c.arguments;
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;  // and every one of them null
        PROCESS_INFORMATION process = {};
        ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE,
                                   DETACHED_PROCESS, nullptr, nullptr, &startup, &process));
        CloseHandle(process.hThread);

        HWND box = UiDriver::WaitForWindow(L"#32770", L"vtsctl", process.dwProcessId);
        ASSERT_NE(box, nullptr);
        std::wstring text = UiDriver::MessageBoxText(box);
        // A box shows its lines with CR LF or LF alike.
        for (size_t at = text.find(L"\r\n"); at != std::wstring::npos; at = text.find(L"\r\n", at))
            text.erase(at, 1);
        EXPECT_EQ(text.substr(0, std::wcslen(c.boxText)), c.boxText) << Narrow(text);
        // Collected whole: the usage's last line is there too.
        const size_t end = std::wcslen(UsageEnd);
        if (c.exitCode != 1)
            EXPECT_TRUE(text.size() >= end && text.compare(text.size() - end, end, UsageEnd) == 0)
                << Narrow(text);
        DWORD_PTR icon = 0;
        SendMessageTimeoutW(GetDlgItem(box, MessageBoxIconControl), STM_GETICON, 0, 0,
                            SMTO_ABORTIFHUNG, 5000, &icon);
        EXPECT_EQ(icon != 0, c.informationIcon);
        UiDriver::Click(box, IDOK);

        std::optional<DWORD> exitCode;
        if (WaitForSingleObject(process.hProcess, 5000) == WAIT_OBJECT_0) {
            DWORD code = 0;
            GetExitCodeProcess(process.hProcess, &code);
            exitCode = code;
        } else {
            TerminateProcess(process.hProcess, 99);
        }
        CloseHandle(process.hProcess);
        EXPECT_EQ(exitCode, std::optional<DWORD>(c.exitCode));
    }
}

}  // namespace devicetest
