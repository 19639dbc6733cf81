#include "DeviceServer.h"

#include <cstdlib>
#include <cwchar>
#include <thread>

#include "platform/Socket.h"
#include "screen/PixelFormat.h"
#include "ui/win32/Resource.h"

namespace devicetest {

namespace {

const wchar_t PasswordKey[] = L"SOFTWARE\\Tessaro\\VTS";

bool SocketsReady()
{
    static const bool started = SocketLibraryStart();
    return started;
}

// Whatever a previous test may have left behind: servers of any port.
void EndStrayServers()
{
    for (HWND window : UiDriver::Windows(L"VTS", L"VT Server")) {
        DWORD pid = 0;
        GetWindowThreadProcessId(window, &pid);
        HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
        if (process != nullptr) {
            TerminateProcess(process, 255);
            WaitForSingleObject(process, 5000);
            CloseHandle(process);
        }
    }
}

}  // namespace

std::wstring VtswcePath()
{
    return HostPath(VTS_DEVICE_VTSWCE);
}

std::wstring VtsctlPath()
{
    return HostPath(VTS_DEVICE_VTSCTL);
}

int FreePort()
{
    if (!SocketsReady())
        return 0;
    SocketHandle socket = SocketCreateStream();
    int port = 0;
    if (socket != SocketNone && SocketBindAny(socket, 0))
        port = SocketLocalPort(socket);
    SocketClose(socket);
    return port;
}

DeviceServer::DeviceServer() : port(FreePort())
{
    environment[L"VTS_PORT"] = std::to_wstring(port);
}

DeviceServer::~DeviceServer()
{
    if (process && process->Running())
        Close();
}

bool DeviceServer::Start(const std::wstring& args, const std::map<std::wstring, std::wstring>& extra)
{
    for (const auto& [name, value] : extra)
        environment[name] = value;
    // The icon of a server that just ended leaves the tray a moment after its process: counted
    // before it went, the new icon would only bring the count back to where it was.
    WaitFor([] { return UiDriver::TrayIcons().empty(); }, 5s);
    size_t iconsBefore = UiDriver::TrayIcons().size();
    process = std::make_unique<ChildProcess>(L"\"" + VtswcePath() + L"\" " + args, environment);
    if (!process->Started())
        return false;
    // No probe of the port: a connection that closes at once would hold the listener in its
    // handshake until the time limit. Viewers retry their connect instead (Join).
    return WaitFor([&] {
        auto windows = UiDriver::Windows(L"VTS", L"VT Server", process->Pid());
        window = windows.empty() ? nullptr : windows.front();
        return window != nullptr && UiDriver::TrayIcons().size() > iconsBefore;
    }, 10s);
}

ChildResult DeviceServer::Ctl(const std::wstring& args, const std::string& input) const
{
    return RunChild(L"\"" + VtsctlPath() + L"\" " + args, environment, input);
}

std::optional<DWORD> DeviceServer::Close()
{
    Ctl(L"close");
    auto code = process->Wait(10s);
    if (!code)
        process->Kill();
    return code;
}

HWND DeviceServer::OpenStatusDialog()
{
    auto icons = UiDriver::TrayIcons();
    if (icons.size() != 1)
        return nullptr;
    const auto apart = std::chrono::milliseconds(GetDoubleClickTime() + 100);
    std::this_thread::sleep_until(lastTrayClick + apart);
    UiDriver::ClickWindowCentre(icons.front());
    lastTrayClick = std::chrono::steady_clock::now();
    return UiDriver::WaitForWindow(L"#32770", L"Vistelo Server", process->Pid());
}

HWND DeviceServer::OpenPasswordDialog(HWND statusDialog)
{
    UiDriver::Click(statusDialog, IDC_CHANGE_PASSWORD);
    return UiDriver::WaitForWindow(L"#32770", L"Enter Server Password", process->Pid());
}

bool Join(testsupport::RfbTestClient* viewer, int port, const std::string& password)
{
    const PixelFormat own =
        testsupport::TrueColourFormat(32, 24, false, 255, 255, 255, 16, 8, 0);
    // The listener may still be on its way to listening when the window is there.
    return SocketsReady() && WaitFor([&] { return viewer->Connect(port); }, 3s) &&
           viewer->Handshake(password) && viewer->SendSetPixelFormat(own) &&
           viewer->SendSetEncodings({0}) && viewer->SendFullUpdateRequest(false) &&
           viewer->ReadUpdate(5000);
}

bool SameColour(uint32_t a, uint32_t b)
{
    for (int shift = 0; shift < 24; shift += 8) {
        int difference = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
        if (difference < -8 || difference > 8)
            return false;
    }
    return true;
}

bool PaintRootWindow(uint32_t rgb, int x, int y)
{
    wchar_t colour[16];
    swprintf(colour, 16, L"#%06x", rgb);
    if (!StartHostProgram(L"Z:\\usr\\bin\\xsetroot -solid " + std::wstring(colour)))
        return false;
    return WaitFor([&] {
        COLORREF shown = UiDriver::ScreenPixel(x, y);
        return SameColour((GetRValue(shown) << 16) | (GetGValue(shown) << 8) | GetBValue(shown), rgb);
    }, 5s);
}

bool PointerNear(int x, int y)
{
    // Absolute pointer positions travel in 1/65536ths of the screen: one pixel may be lost.
    return WaitFor([&] {
        POINT at{};
        GetCursorPos(&at);
        return std::abs(at.x - x) <= 1 && std::abs(at.y - y) <= 1;
    }, 2s);
}

StoredValue ReadStoredPassword(const wchar_t* name)
{
    StoredValue value;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, PasswordKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return value;
    BYTE bytes[256];
    DWORD size = sizeof bytes;
    if (RegQueryValueExW(key, name, nullptr, &value.type, bytes, &size) == ERROR_SUCCESS) {
        value.exists = true;
        value.bytes.assign(bytes, bytes + size);
    }
    RegCloseKey(key);
    return value;
}

void RemovePasswordKey()
{
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, PasswordKey);
}

void DeviceTest::SetUp()
{
    ASSERT_TRUE(SocketsReady());
    EndStrayServers();
    RemovePasswordKey();
}

void DeviceTest::TearDown()
{
    EndStrayServers();
    RemovePasswordKey();
}

}  // namespace devicetest
