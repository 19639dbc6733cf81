#ifndef VTS_PLATFORM_INPUT_H
#define VTS_PLATFORM_INPUT_H

#include "platform/Types.h"

// Injection into the device's input queue, at the level of the platform's own keybd_event,
// MapVirtualKey, VkKeyScan, key-state query and mouse_event. The win32 backend calls user32;
// the posix backend is the virtual input device (key state kept from the injected events, a
// keyboard layout of its own, each event logged to the file named by VTS_INPUT_LOG and shown
// on the virtual screen). Any thread may call; the backends serialise what they share.

enum { InputKeyEventKeyUp = 0x0002 };

// MapVirtualKey translation: virtual-key code to scan code.
enum { InputMapVirtualKeyToScanCode = 0 };

// Bit set in the key-state query's result while the key is down.
enum { InputKeyStateDown = 0x8000 };

enum {
    InputMouseMove = 0x0001,
    InputMouseLeftDown = 0x0002,
    InputMouseLeftUp = 0x0004,
    InputMouseRightDown = 0x0008,
    InputMouseRightUp = 0x0010,
    InputMouseMiddleDown = 0x0020,
    InputMouseMiddleUp = 0x0040,
    InputMouseAbsolute = 0x8000
};

// 0 when the key has no code in the wanted translation.
uint32 InputMapVirtualKey(uint32 code, uint32 mapType);
void InputKeybdEvent(uint8 virtualKey, uint8 scanCode, uint32 flags, uint32 extraInfo);
// The key's state now, not as the calling thread's message queue last saw it.
uint16 InputGetKeyState(int32 virtualKey);
// The key's toggle state (Caps Lock on, for VK_CAPITAL): it flips at every press.
bool InputIsKeyToggled(int32 virtualKey);
// VkKeyScan of the active keyboard layout: low byte the virtual key, high byte the shift
// state (1 Shift, 2 Ctrl, 4 Alt; AltGr is 6); -1 when no key of the layout types character.
int32 InputVkKeyScan(uint16 character);
// Whether the device has a keyboard layout that types characters at all (one with a key for
// the space): an image may come without one.
bool InputHasKeyboardLayout();
// With InputMouseAbsolute, x and y are in the normalised range 0..65535 across the screen.
void InputMouseEvent(uint32 flags, int32 x, int32 y, uint32 data, uint32 extraInfo);

#endif
