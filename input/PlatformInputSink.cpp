#include "input/PlatformInputSink.h"

#include "platform/Input.h"

PlatformInputSink::PlatformInputSink()
{
}

PlatformInputSink::~PlatformInputSink()
{
}

uint32 PlatformInputSink::MapVirtualKeyToScanCode(uint8 virtualKey)
{
    return InputMapVirtualKey(virtualKey, InputMapVirtualKeyToScanCode);
}

void PlatformInputSink::KeybdEvent(uint8 virtualKey, uint8 scanCode, uint32 flags)
{
    InputKeybdEvent(virtualKey, scanCode, flags, 0);
}

uint16 PlatformInputSink::GetKeyState(uint8 virtualKey)
{
    return InputGetKeyState(virtualKey);
}

bool PlatformInputSink::IsKeyToggled(uint8 virtualKey)
{
    return InputIsKeyToggled(virtualKey);
}

int32 PlatformInputSink::KeyScanOfCharacter(uint16 character)
{
    return InputVkKeyScan(character);
}

bool PlatformInputSink::HasKeyboardLayout()
{
    return InputHasKeyboardLayout();
}

void PlatformInputSink::MouseEvent(uint32 flags, int32 x, int32 y)
{
    InputMouseEvent(flags, x, y, 0, 0);
}
