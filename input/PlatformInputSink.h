#ifndef VTS_INPUT_PLATFORMINPUTSINK_H
#define VTS_INPUT_PLATFORMINPUTSINK_H

#include "input/InputSink.h"

// The device's input queue (platform/Input.h). Holds no state; any thread.
class PlatformInputSink : public InputSink {
public:
    PlatformInputSink();
    virtual ~PlatformInputSink();

    virtual uint32 MapVirtualKeyToScanCode(uint8 virtualKey);
    virtual void KeybdEvent(uint8 virtualKey, uint8 scanCode, uint32 flags);
    virtual uint16 GetKeyState(uint8 virtualKey);
    virtual bool IsKeyToggled(uint8 virtualKey);
    virtual int32 KeyScanOfCharacter(uint16 character);
    virtual bool HasKeyboardLayout();
    virtual void MouseEvent(uint32 flags, int32 x, int32 y);
};

#endif
