#ifndef VTS_TESTS_DEVICE_DEVICESERVER_H
#define VTS_TESTS_DEVICE_DEVICESERVER_H

// The real vtswce.exe of the build as a child process on the Wine desktop, on a port of its
// own, and vtsctl.exe pointed at it; the fixture all device tests start from.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "UiDriver.h"
#include "support/RfbTestClient.h"

namespace devicetest {

std::wstring VtswcePath();
std::wstring VtsctlPath();
// A TCP port that was free a moment ago.
int FreePort();

class DeviceServer {
public:
    DeviceServer();
    ~DeviceServer();  // ends the server if it still runs

    // Starts vtswce.exe with args; true once its control window and tray icon exist (extra:
    // further environment entries).
    bool Start(const std::wstring& args = L"", const std::map<std::wstring, std::wstring>& extra = {});
    // vtsctl.exe with args, run to its end.
    ChildResult Ctl(const std::wstring& args, const std::string& input = "") const;
    // vtsctl close, then the exit code of the server (nullopt: it did not end in time).
    std::optional<DWORD> Close();

    int Port() const { return port; }
    HWND Window() const { return window; }
    ChildProcess* Process() { return process.get(); }
    const std::map<std::wstring, std::wstring>& Environment() const { return environment; }

    // The status dialog, opened with a real click on the tray icon; null when none appeared.
    HWND OpenStatusDialog();
    // The password dialog over an open status dialog, through Change Password.
    HWND OpenPasswordDialog(HWND statusDialog);

private:
    // When the tray icon was last clicked: a second click within the double-click time
    // would reach the program as a double click, which opens nothing.
    std::chrono::steady_clock::time_point lastTrayClick{};
    int port;
    std::map<std::wstring, std::wstring> environment;
    std::unique_ptr<ChildProcess> process;
    HWND window = nullptr;
};

// A viewer that has connected (retrying while the port is not yet listening), completed the
// handshake (with password when asked) and read its first full update in its own 32-bit
// true-colour format.
bool Join(testsupport::RfbTestClient* viewer, int port, const std::string& password = "");

// Paints the X root window (what shows where no window is) with a solid 0xRRGGBB colour
// through the host's xsetroot, an X client of its own; true once the screen shows it at
// (x, y).
bool PaintRootWindow(uint32_t rgb, int x, int y);
// Colours as 0xRRGGBB, alike within what a 16-bit display keeps.
bool SameColour(uint32_t a, uint32_t b);
// The pointer's position on the desktop, within one pixel of (x, y).
bool PointerNear(int x, int y);

// The registry value the password lives in, as the test reads it itself.
struct StoredValue {
    bool exists = false;
    DWORD type = 0;
    std::vector<uint8_t> bytes;
};
StoredValue ReadStoredPassword(const wchar_t* name = L"pwd");
void RemovePasswordKey();

// Every device test starts with no server running and no password stored, and ends so.
class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

}  // namespace devicetest

#endif
