#ifndef VTS_TESTS_SUPPORT_RECORDINGINPUTSINK_H
#define VTS_TESTS_SUPPORT_RECORDINGINPUTSINK_H

#include "input/InputSink.h"

#include <map>
#include <string>
#include <vector>

// An input sink that records every injected event as text and keeps key state the way the
// device does (a press flips the key's toggle state): a generic Shift, Ctrl or Alt reads as down while either side's key is down,
// and injecting one presses its left-hand key.
//
// Events: "key 0x41 down", "key 0x41 up", "mouse 0x8001 10 20". A key event whose scan code
// is not what MapVirtualKeyToScanCode gave, or whose flags are neither 0 nor key-up, is a test
// failure.
class RecordingInputSink : public InputSink {
public:
    RecordingInputSink();

    // The fake's scan code for vk: distinct from vk so a mix-up shows.
    static uint32 ScanCodeOf(uint8 virtualKey);

    // Sets a key's state without recording an event (a key the local user holds).
    void Hold(uint8 virtualKey, bool down);
    // Sets a key's toggle state without recording an event (Caps Lock the local user set).
    void SetToggled(uint8 virtualKey, bool on);
    // The fake layout: what KeyScanOfCharacter gives for character (nothing set: -1 for all,
    // and HasKeyboardLayout false: a device without a layout).
    void SetKeyScan(uint16 character, int32 keyScan);
    // Returns the events recorded so far and forgets them.
    std::vector<std::string> Take();

    uint32 MapVirtualKeyToScanCode(uint8 virtualKey) override;
    void KeybdEvent(uint8 virtualKey, uint8 scanCode, uint32 flags) override;
    uint16 GetKeyState(uint8 virtualKey) override;
    bool IsKeyToggled(uint8 virtualKey) override;
    int32 KeyScanOfCharacter(uint16 character) override;
    bool HasKeyboardLayout() override;
    void MouseEvent(uint32 flags, int32 x, int32 y) override;

private:
    static uint8 PhysicalKey(uint8 virtualKey);

    bool down[256];
    bool toggled[256];
    std::map<uint16, int32> layout;
    std::vector<std::string> events;
};

#endif
