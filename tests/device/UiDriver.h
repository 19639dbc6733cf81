#ifndef VTS_TESTS_DEVICE_UIDRIVER_H
#define VTS_TESTS_DEVICE_UIDRIVER_H

// The device tests' hands and eyes on the Wine desktop: finds top-level windows and dialogs of
// other processes, reads and sets their controls' text, clicks buttons with BM_CLICK, reads
// message boxes, clicks the tray icon with the real mouse, reads screen pixels and saves
// screenshots. Every cross-process message has a time limit, so a hung program fails a test
// instead of stopping it.
#include <windows.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace devicetest {

using namespace std::chrono_literals;

// Polls condition every 20 ms until it holds or timeout passes, serving the calling thread's
// messages meanwhile.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

class UiDriver {
public:
    // Top-level windows of a class (and title, and process, when given), in z-order.
    static std::vector<HWND> Windows(const std::wstring& className, const wchar_t* title = nullptr,
                                     DWORD pid = 0);
    // The first visible one, waiting for it; null when none appeared in time.
    static HWND WaitForWindow(const std::wstring& className, const wchar_t* title, DWORD pid,
                              std::chrono::milliseconds timeout = 5s);
    static bool WaitUntilGone(HWND window, std::chrono::milliseconds timeout = 5s);

    static std::wstring Text(HWND window);
    static std::wstring ItemText(HWND dialog, int control);
    static bool SetItemText(HWND dialog, int control, const std::wstring& text);
    // Posts BM_CLICK, so that a button that opens a modal window does not hold the caller.
    static void Click(HWND dialog, int control);
    static bool Checked(HWND dialog, int control);
    static bool Enabled(HWND dialog, int control);
    static std::wstring ClassName(HWND window);

    // A visible dialog-class window owned by owner (a message box or a dialog over it).
    static HWND WaitForOwnedDialog(HWND owner, std::chrono::milliseconds timeout = 5s);
    static std::wstring MessageBoxText(HWND box);

    // The tray icons shown in Wine's stand-alone notification area (Xvfb has no tray of its
    // own): one window per icon, which relays mouse messages to the icon's owner.
    static std::vector<HWND> TrayIcons();
    // A real left click, moving the pointer there.
    static void ClickAt(int x, int y);
    static void ClickWindowCentre(HWND window);

    static COLORREF ScreenPixel(int x, int y);
    static int DisplayBits();
    static SIZE ScreenSize();

    // With VTS_SCREENSHOT_DIR set, saves the window's area of the screen there as name.bmp;
    // otherwise does nothing. The documentation's pictures are made this way.
    static void SaveScreenshot(HWND window, const std::string& name);
};

}  // namespace devicetest

#endif
