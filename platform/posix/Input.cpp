// The virtual input device: what the device's input queue would do with injected events, as
// far as the server can observe it (key state), plus a record of every event for tests and a
// note to the virtual screen so a viewer sees its input act.

#include "platform/Input.h"

#include "platform/DebugLog.h"
#include "platform/Settings.h"

#include "platform/posix/OwnFile.h"
#include "platform/posix/VirtualInputSink.h"
#include "platform/posix/VirtualKeyboardLayout.h"
#include "platform/posix/VirtualKeyScanCodes.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

enum {
    VkShift = 0x10,
    VkControl = 0x11,
    VkMenu = 0x12,
    VkCapital = 0x14,
    VkLShift = 0xA0,
    VkRShift = 0xA1,
    VkLControl = 0xA2,
    VkRControl = 0xA3,
    VkLMenu = 0xA4,
    VkRMenu = 0xA5
};

enum { KeyEventExtendedKey = 0x0001, RightShiftScanCode = 0x36 };

pthread_mutex_t deviceLock = PTHREAD_MUTEX_INITIALIZER;
bool keyDown[256];
// Flipped at every press of the key (not at the repeats of one held down).
bool keyToggled[256];
bool toggledReady = false;

class DeviceHold {
public:
    DeviceHold()
    {
        pthread_mutex_lock(&deviceLock);
        if (!toggledReady) {
            keyToggled[VkCapital] = VirtualCapsLockAtStart();
            toggledReady = true;
        }
    }
    ~DeviceHold() { pthread_mutex_unlock(&deviceLock); }

private:
    DeviceHold(const DeviceHold&);
    DeviceHold& operator=(const DeviceHold&);
};

// A generic modifier code acts on one of the two physical keys, chosen as the platform
// chooses it: by scan code for Shift, by the extended-key flag for Ctrl and Alt.
uint32 PhysicalKey(uint32 virtualKey, uint32 scanCode, uint32 flags)
{
    switch (virtualKey) {
    case VkShift:
        return scanCode == RightShiftScanCode ? VkRShift : VkLShift;
    case VkControl:
        return (flags & KeyEventExtendedKey) ? VkRControl : VkLControl;
    case VkMenu:
        return (flags & KeyEventExtendedKey) ? VkRMenu : VkLMenu;
    default:
        return virtualKey;
    }
}

// Said once, not once per event. Under deviceLock.
bool logRefusalNoted = false;

void NoteLogRefused(const char* path, const char* why)
{
    if (!logRefusalNoted) {
        logRefusalNoted = true;
        DebugLog(LogFailure, "input log %s refused: %s\n", path, why);
    }
}

// One line per event, appended with a single write so lines of concurrent writers stay
// whole. The file holds what viewers typed, so only its owner may read it, and it is never
// someone else's file reached through a link or planted under the name. Under deviceLock.
void AppendToLog(const char* line)
{
    const char* path = std::getenv("VTS_INPUT_LOG");
    if (path == 0 || *path == 0) {
        return;
    }
    OwnFileVerdict verdict;
    struct stat info;
    int fd = OpenOwnFile(path, O_WRONLY | O_CREAT | O_APPEND, 0600, &verdict, &info);
    if (fd < 0) {
        NoteLogRefused(path, OwnFileRefusalText(verdict));
        return;
    }
    size_t length = std::strlen(line);
    while (length > 0) {
        ssize_t written = write(fd, line, length);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            break;
        }
        line += written;
        length -= static_cast<size_t>(written);
    }
    close(fd);
}

}

bool VirtualCapsLockAtStart()
{
    char value[8];
    return GetSetting("VTS_CAPS_LOCK", value, sizeof value) && std::strcmp(value, "on") == 0;
}

uint32 InputMapVirtualKey(uint32 code, uint32 mapType)
{
    if (mapType != InputMapVirtualKeyToScanCode) {
        return 0;
    }
    return VirtualKeyToScanCode(code);
}

void InputKeybdEvent(uint8 virtualKey, uint8 scanCode, uint32 flags, uint32 extraInfo)
{
    (void)extraInfo;
    const bool down = (flags & InputKeyEventKeyUp) == 0;
    char line[64];
    std::snprintf(line, sizeof(line), "key vk=0x%02x scan=0x%02x %s\n", virtualKey, scanCode,
                  down ? "down" : "up");
    DeviceHold hold;
    const uint32 physical = PhysicalKey(virtualKey, scanCode, flags);
    if (down && !keyDown[physical])
        keyToggled[physical] = !keyToggled[physical];
    keyDown[physical] = down;
    AppendToLog(line);
    VirtualInputNoteKey(virtualKey, down);
}

uint16 InputGetKeyState(int32 virtualKey)
{
    if (virtualKey < 0 || virtualKey > 0xFF) {
        return 0;
    }
    DeviceHold hold;
    bool down;
    switch (virtualKey) {
    case VkShift:
        down = keyDown[VkLShift] || keyDown[VkRShift];
        break;
    case VkControl:
        down = keyDown[VkLControl] || keyDown[VkRControl];
        break;
    case VkMenu:
        down = keyDown[VkLMenu] || keyDown[VkRMenu];
        break;
    default:
        down = keyDown[virtualKey];
        break;
    }
    return down ? static_cast<uint16>(InputKeyStateDown) : 0;
}

bool InputIsKeyToggled(int32 virtualKey)
{
    if (virtualKey < 0 || virtualKey > 0xFF)
        return false;
    DeviceHold hold;
    return keyToggled[virtualKey];
}

int32 InputVkKeyScan(uint16 character)
{
    const int32 keyScan = VirtualLayoutKeyScan(character);
    // The character asked for goes to the log, so that what a viewer typed shows there as
    // well as the keys that type it.
    char line[48];
    if (keyScan < 0) {
        std::snprintf(line, sizeof(line), "char U+%04X none\n", static_cast<unsigned>(character));
    } else {
        std::snprintf(line, sizeof(line), "char U+%04X\n", static_cast<unsigned>(character));
    }
    DeviceHold hold;
    AppendToLog(line);
    return keyScan;
}

bool InputHasKeyboardLayout()
{
    // Both virtual layouts have a key for the space; nothing is logged, since only what a
    // viewer types belongs in the log.
    return true;
}

void InputMouseEvent(uint32 flags, int32 x, int32 y, uint32 data, uint32 extraInfo)
{
    (void)data;
    (void)extraInfo;
    char line[80];
    std::snprintf(line, sizeof(line), "mouse flags=0x%04x x=%d y=%d\n", flags, x, y);
    DeviceHold hold;
    AppendToLog(line);
    VirtualInputNoteMouse(flags, x, y);
}
