#include "UiDriver.h"

#include <fstream>
#include <thread>

#include "ChildProcess.h"

namespace devicetest {

namespace {

const UINT MessageLimitMs = 5000;
// Message boxes keep their text in the static control with this identifier.
const int MessageBoxTextControl = 0xFFFF;

LRESULT SendWithLimit(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG, MessageLimitMs,
                             &result))
        return 0;
    return static_cast<LRESULT>(result);
}

struct Search {
    std::wstring className;
    const wchar_t* title;
    DWORD pid;
    HWND owner;
    std::vector<HWND> found;
};

BOOL CALLBACK Collect(HWND window, LPARAM context)
{
    auto* search = reinterpret_cast<Search*>(context);
    if (UiDriver::ClassName(window) != search->className)
        return TRUE;
    if (search->title != nullptr && UiDriver::Text(window) != search->title)
        return TRUE;
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (search->pid != 0 && pid != search->pid)
        return TRUE;
    if (search->owner != nullptr && GetWindow(window, GW_OWNER) != search->owner)
        return TRUE;
    search->found.push_back(window);
    return TRUE;
}

}  // namespace

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Activation and focus changes reach every thread of the desktop through its messages.
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&message);
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(20ms);
    }
}

std::vector<HWND> UiDriver::Windows(const std::wstring& className, const wchar_t* title, DWORD pid)
{
    Search search{className, title, pid, nullptr, {}};
    EnumWindows(Collect, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND UiDriver::WaitForWindow(const std::wstring& className, const wchar_t* title, DWORD pid,
                             std::chrono::milliseconds timeout)
{
    HWND window = nullptr;
    WaitFor([&] {
        for (HWND w : Windows(className, title, pid)) {
            if (IsWindowVisible(w)) {
                window = w;
                return true;
            }
        }
        return false;
    }, timeout);
    return window;
}

bool UiDriver::WaitUntilGone(HWND window, std::chrono::milliseconds timeout)
{
    return WaitFor([&] { return !IsWindow(window); }, timeout);
}

std::wstring UiDriver::Text(HWND window)
{
    // As long as the text is: a message box may hold a whole usage text.
    const LRESULT length = SendWithLimit(window, WM_GETTEXTLENGTH, 0, 0);
    std::vector<wchar_t> text(static_cast<size_t>(length > 0 ? length : 0) + 1024, L'\0');
    SendWithLimit(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
    return text.data();
}

std::wstring UiDriver::ItemText(HWND dialog, int control)
{
    return Text(GetDlgItem(dialog, control));
}

bool UiDriver::SetItemText(HWND dialog, int control, const std::wstring& text)
{
    HWND item = GetDlgItem(dialog, control);
    return item != nullptr &&
           SendWithLimit(item, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str())) != 0;
}

void UiDriver::Click(HWND dialog, int control)
{
    PostMessageW(GetDlgItem(dialog, control), BM_CLICK, 0, 0);
}

bool UiDriver::Checked(HWND dialog, int control)
{
    return SendWithLimit(GetDlgItem(dialog, control), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

bool UiDriver::Enabled(HWND dialog, int control)
{
    return IsWindowEnabled(GetDlgItem(dialog, control)) != FALSE;
}

std::wstring UiDriver::ClassName(HWND window)
{
    wchar_t name[256] = {};
    GetClassNameW(window, name, 256);
    return name;
}

HWND UiDriver::WaitForOwnedDialog(HWND owner, std::chrono::milliseconds timeout)
{
    HWND dialog = nullptr;
    WaitFor([&] {
        Search search{L"#32770", nullptr, 0, owner, {}};
        EnumWindows(Collect, reinterpret_cast<LPARAM>(&search));
        for (HWND w : search.found) {
            if (IsWindowVisible(w)) {
                dialog = w;
                return true;
            }
        }
        return false;
    }, timeout);
    return dialog;
}

std::wstring UiDriver::MessageBoxText(HWND box)
{
    return ItemText(box, MessageBoxTextControl);
}

std::vector<HWND> UiDriver::TrayIcons()
{
    std::vector<HWND> icons;
    for (HWND tray : Windows(L"__winex11_standalone_tray")) {
        for (HWND icon = FindWindowExW(tray, nullptr, L"__winex11_tray_icon", nullptr);
             icon != nullptr; icon = FindWindowExW(tray, icon, L"__winex11_tray_icon", nullptr))
            icons.push_back(icon);
    }
    return icons;
}

void UiDriver::ClickAt(int x, int y)
{
    SetCursorPos(x, y);
    std::this_thread::sleep_for(50ms);
    mouse_event(MOUSEEVENTF_LEFTDOWN, 0, 0, 0, 0);
    mouse_event(MOUSEEVENTF_LEFTUP, 0, 0, 0, 0);
}

void UiDriver::ClickWindowCentre(HWND window)
{
    RECT rect{};
    GetWindowRect(window, &rect);
    ClickAt((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
}

COLORREF UiDriver::ScreenPixel(int x, int y)
{
    HDC screen = GetDC(nullptr);
    COLORREF colour = GetPixel(screen, x, y);
    ReleaseDC(nullptr, screen);
    return colour;
}

int UiDriver::DisplayBits()
{
    HDC screen = GetDC(nullptr);
    int bits = GetDeviceCaps(screen, BITSPIXEL) * GetDeviceCaps(screen, PLANES);
    ReleaseDC(nullptr, screen);
    return bits;
}

SIZE UiDriver::ScreenSize()
{
    return SIZE{GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

void UiDriver::SaveScreenshot(HWND window, const std::string& name)
{
    char folder[1024];
    DWORD length = GetEnvironmentVariableA("VTS_SCREENSHOT_DIR", folder, sizeof folder);
    if (length == 0 || length >= sizeof folder)
        return;
    // Let the window finish painting first.
    std::this_thread::sleep_for(300ms);
    RECT rect{};
    GetWindowRect(window, &rect);
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header),
                                      DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
    GdiFlush();
    const DWORD rowBytes = (width * 3 + 3) & ~3u;
    header.biSizeImage = rowBytes * height;
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof file + sizeof header;
    file.bfSize = file.bfOffBits + header.biSizeImage;
    std::ofstream out(Narrow(HostPath(std::string(folder) + "/" + name + ".bmp")), std::ios::binary);
    out.write(reinterpret_cast<const char*>(&file), sizeof file);
    out.write(reinterpret_cast<const char*>(&header), sizeof header);
    out.write(static_cast<const char*>(bits), header.biSizeImage);
    SelectObject(memory, previous);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
}

}  // namespace devicetest
