#include "support/RecordingInputSink.h"

#include "platform/Input.h"

#include <gtest/gtest.h>

#include <cstdio>

RecordingInputSink::RecordingInputSink() : down(), toggled()
{
}

uint32 RecordingInputSink::ScanCodeOf(uint8 virtualKey)
{
    return (virtualKey * 7u + 3u) & 0xFF;
}

uint8 RecordingInputSink::PhysicalKey(uint8 virtualKey)
{
    switch (virtualKey) {
    case 0x10:
        return 0xA0;
    case 0x11:
        return 0xA2;
    case 0x12:
        return 0xA4;
    default:
        return virtualKey;
    }
}

void RecordingInputSink::Hold(uint8 virtualKey, bool isDown)
{
    down[PhysicalKey(virtualKey)] = isDown;
}

void RecordingInputSink::SetToggled(uint8 virtualKey, bool on)
{
    toggled[virtualKey] = on;
}

void RecordingInputSink::SetKeyScan(uint16 character, int32 keyScan)
{
    layout[character] = keyScan;
}

int32 RecordingInputSink::KeyScanOfCharacter(uint16 character)
{
    const auto found = layout.find(character);
    return found == layout.end() ? -1 : found->second;
}

bool RecordingInputSink::HasKeyboardLayout()
{
    return !layout.empty();
}

std::vector<std::string> RecordingInputSink::Take()
{
    std::vector<std::string> taken;
    taken.swap(events);
    return taken;
}

uint32 RecordingInputSink::MapVirtualKeyToScanCode(uint8 virtualKey)
{
    return ScanCodeOf(virtualKey);
}

void RecordingInputSink::KeybdEvent(uint8 virtualKey, uint8 scanCode, uint32 flags)
{
    EXPECT_EQ(ScanCodeOf(virtualKey), scanCode) << "scan code of vk " << int(virtualKey);
    EXPECT_TRUE(flags == 0 || flags == InputKeyEventKeyUp) << "flags " << flags;
    const bool isDown = (flags & InputKeyEventKeyUp) == 0;
    const uint8 physical = PhysicalKey(virtualKey);
    if (isDown && !down[physical])
        toggled[physical] = !toggled[physical];
    down[physical] = isDown;
    char text[32];
    std::snprintf(text, sizeof(text), "key 0x%02x %s", virtualKey, isDown ? "down" : "up");
    events.push_back(text);
}

uint16 RecordingInputSink::GetKeyState(uint8 virtualKey)
{
    bool isDown;
    switch (virtualKey) {
    case 0x10:
        isDown = down[0xA0] || down[0xA1];
        break;
    case 0x11:
        isDown = down[0xA2] || down[0xA3];
        break;
    case 0x12:
        isDown = down[0xA4] || down[0xA5];
        break;
    default:
        isDown = down[virtualKey];
        break;
    }
    // Low bits set as well: only the top bit may be read as "down".
    return isDown ? 0x8001 : 0x0001;
}

bool RecordingInputSink::IsKeyToggled(uint8 virtualKey)
{
    return toggled[virtualKey];
}

void RecordingInputSink::MouseEvent(uint32 flags, int32 x, int32 y)
{
    char text[48];
    std::snprintf(text, sizeof(text), "mouse 0x%04x %d %d", flags, x, y);
    events.push_back(text);
}
