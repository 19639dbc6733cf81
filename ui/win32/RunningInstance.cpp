#include "ui/win32/RunningInstance.h"

#include <windows.h>

#include "ui/win32/WindowIdentity.h"

bool IsAnotherInstanceRunning()
{
    HWND window = FindWindowW(ControlWindowClassName, ControlWindowName);
    return IsWindow(window) == 1;
}

void CloseRunningInstance()
{
    HWND window = FindWindowW(ControlWindowClassName, ControlWindowName);
    if (IsWindow(window))
        PostMessageW(window, WM_CLOSE, 0, 0);
}
