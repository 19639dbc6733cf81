#ifndef VTS_UI_WIN32_TRAYICON_H
#define VTS_UI_WIN32_TRAYICON_H

#include <windows.h>

// The control window's entry in the notification area: icon 1 of the window, icon resource
// 106, the tip "Vistelo Server", and the callback message 0x7FFF through which the shell
// reports mouse messages on it (in lParam). Described to the shell in the platform's original
// 152-byte record, which both the device and desktop shells take.
// User-interface thread.
class TrayIcon {
public:
    // Windows Mobile shells keep 0 to 12 for their own icons.
    static const UINT Identifier = 100;
    static const UINT CallbackMessage = 0x7FFF;
    static const DWORD RecordSize = 152;
    static const int TipLimit = 64;

    // Adds the icon (added false) or modifies the one added before. An icon resource that
    // cannot be loaded is reported through the common error box; the icon is then shown
    // without an image.
    static void Show(HWND window, HINSTANCE instance, bool added);
    // Deletes the window's icon; the window need no longer exist.
    static void Remove(HWND window);

private:
    TrayIcon();
};

#endif
