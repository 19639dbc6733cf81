#ifndef VTS_INPUT_INPUTSINK_H
#define VTS_INPUT_INPUTSINK_H

#include "platform/Types.h"

// Where the injectors send their platform calls: the device's input queue in the product
// (PlatformInputSink), a recording fake in tests. The sink must outlive the injector using it.
class InputSink {
public:
    virtual ~InputSink() {}

    // MapVirtualKey (vk, virtual key to scan code).
    virtual uint32 MapVirtualKeyToScanCode(uint8 virtualKey) = 0;
    // keybd_event (vk, scan code, flags, 0); flags 0 presses, InputKeyEventKeyUp releases.
    virtual void KeybdEvent(uint8 virtualKey, uint8 scanCode, uint32 flags) = 0;
    // The key-state query; the top bit (InputKeyStateDown) is set while the key is down.
    virtual uint16 GetKeyState(uint8 virtualKey) = 0;
    // The key's toggle state: for VK_CAPITAL, whether Caps Lock is on.
    virtual bool IsKeyToggled(uint8 virtualKey) = 0;
    // VkKeyScan: the key that types character in the active keyboard layout, as a key-scan
    // value (low byte the virtual key, high byte the Shift, Ctrl and Alt it needs; AltGr is
    // Ctrl and Alt); -1 when the layout has no key for it.
    virtual int32 KeyScanOfCharacter(uint16 character) = 0;
    // Whether the device has a keyboard layout at all (see InputHasKeyboardLayout).
    virtual bool HasKeyboardLayout() = 0;
    // mouse_event (flags, x, y, 0, 0).
    virtual void MouseEvent(uint32 flags, int32 x, int32 y) = 0;
};

#endif
