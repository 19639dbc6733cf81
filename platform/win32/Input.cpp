#include "platform/Input.h"

#include <windows.h>

uint32 InputMapVirtualKey(uint32 code, uint32 mapType)
{
    return MapVirtualKeyW(code, mapType);
}

void InputKeybdEvent(uint8 virtualKey, uint8 scanCode, uint32 flags, uint32 extraInfo)
{
    keybd_event(virtualKey, scanCode, flags, extraInfo);
}

uint16 InputGetKeyState(int32 virtualKey)
{
    // The asynchronous state: injected events reach it although this thread has no input
    // queue of its own to read them from.
    return static_cast<uint16>(GetAsyncKeyState(virtualKey));
}

bool InputIsKeyToggled(int32 virtualKey)
{
    // Only the synchronous state keeps the toggle, in its low bit; the asynchronous low bit
    // means "pressed since the last query".
    return (GetKeyState(virtualKey) & 1) != 0;
}

int32 InputVkKeyScan(uint16 character)
{
    const SHORT keyScan = VkKeyScanW(static_cast<WCHAR>(character));
    // Both bytes are -1 when no key types it; a layout that finds no virtual key is no help.
    if (keyScan == -1 || (keyScan & 0xFF) == 0xFF) {
        return -1;
    }
    return static_cast<int32>(static_cast<uint16>(keyScan));
}

bool InputHasKeyboardLayout()
{
    return InputVkKeyScan(L' ') >= 0;
}

void InputMouseEvent(uint32 flags, int32 x, int32 y, uint32 data, uint32 extraInfo)
{
    mouse_event(flags, static_cast<DWORD>(x), static_cast<DWORD>(y), data, extraInfo);
}
