#include "vtsctl/win32/ClientConnectedWatch.h"

#include <cstdio>

namespace {

const wchar_t WatchClassName[] = L"VtsctlWatch";
const UINT_PTR CheckTimer = 1;

typedef char PointerFitsSlot[sizeof(LONG) == sizeof(ClientConnectedWatch*) ? 1 : -1];

}  // namespace

ClientConnectedWatch::ClientConnectedWatch(HWND server)
    : server(server), window(0), instance(GetModuleHandleW(0)), clientConnectedMessage(0)
{
}

ClientConnectedWatch::~ClientConnectedWatch()
{
    if (window != 0)
        DestroyWindow(window);
    UnregisterClassW(WatchClassName, instance);
}

bool ClientConnectedWatch::Run()
{
    clientConnectedMessage = RegisterWindowMessageW(L"WM_VTS_ClientConnected");
    if (clientConnectedMessage == 0)
        return false;

    WNDCLASSW windowClass;
    ZeroMemory(&windowClass, sizeof windowClass);
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = WatchClassName;
    if (RegisterClassW(&windowClass) == 0)
        return false;
    // Top-level and never shown: broadcasts reach every top-level window, hidden ones too.
    window = CreateWindowExW(0, WatchClassName, L"", 0, 0, 0, 0, 0, 0, 0, instance, 0);
    if (window == 0)
        return false;
    SetWindowLongW(window, GWL_USERDATA, reinterpret_cast<LONG>(this));
    if (SetTimer(window, CheckTimer, CheckIntervalMs, 0) == 0)
        return false;

    MSG message;
    while (GetMessageW(&message, 0, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return true;
}

LRESULT CALLBACK ClientConnectedWatch::WindowProc(HWND window, UINT message, WPARAM wParam,
                                                  LPARAM lParam)
{
    ClientConnectedWatch* self =
        reinterpret_cast<ClientConnectedWatch*>(GetWindowLongW(window, GWL_USERDATA));
    if (self == 0)
        return DefWindowProcW(window, message, wParam, lParam);
    if (message == self->clientConnectedMessage) {
        std::printf("WM_VTS_ClientConnected %u\n", static_cast<unsigned>(wParam));
        std::fflush(stdout);
        return 0;
    }
    if (message == WM_TIMER && wParam == CheckTimer) {
        if (!IsWindow(self->server))
            PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}
