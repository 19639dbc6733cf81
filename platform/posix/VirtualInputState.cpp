#include "platform/posix/VirtualInputState.h"

#include "platform/posix/VirtualInputSink.h"

#include <cstring>
#include <pthread.h>

namespace {

enum {
    VkBack = 0x08,
    VkReturn = 0x0D,
    VkShift = 0x10,
    VkControl = 0x11,
    VkMenu = 0x12,
    VkCapital = 0x14,
    VkSpace = 0x20,
    VkLShift = 0xA0,
    VkRShift = 0xA1,
    VkLControl = 0xA2,
    VkRControl = 0xA3,
    VkLMenu = 0xA4,
    VkRMenu = 0xA5
};

enum {
    MouseMove = 0x0001,
    MouseLeftDown = 0x0002,
    MouseLeftUp = 0x0004,
    MouseRightDown = 0x0008,
    MouseRightUp = 0x0010,
    MouseMiddleDown = 0x0020,
    MouseMiddleUp = 0x0040,
    MouseWheel = 0x0800,
    MouseAbsolute = 0x8000
};

struct State {
    VirtualInputSnapshot shown;
    bool keyDown[256];
    bool capsLock;
    int32 column;  // length of the line being typed
};

pthread_mutex_t stateLock = PTHREAD_MUTEX_INITIALIZER;
State state;
bool stateReady = false;

void ResetLocked()
{
    std::memset(&state, 0, sizeof(state));
    state.shown.pointerX = -1;
    state.shown.pointerY = -1;
    state.capsLock = VirtualCapsLockAtStart();
    stateReady = true;
}

class Hold {
public:
    Hold()
    {
        pthread_mutex_lock(&stateLock);
        if (!stateReady)
            ResetLocked();
    }
    ~Hold() { pthread_mutex_unlock(&stateLock); }
};

bool AnyDown(uint32 a, uint32 b, uint32 c)
{
    return state.keyDown[a] || state.keyDown[b] || state.keyDown[c];
}

// The character a key types on the US layout, or 0.
char CharacterOf(uint32 vk, bool shift, bool capsLock)
{
    if (vk >= 'A' && vk <= 'Z')
        return static_cast<char>((shift != capsLock) ? vk : vk + ('a' - 'A'));
    if (vk >= '0' && vk <= '9')
        return shift ? ")!@#$%^&*("[vk - '0'] : static_cast<char>(vk);
    if (vk >= 0x60 && vk <= 0x69)
        return static_cast<char>('0' + vk - 0x60);
    if (vk == VkSpace)
        return ' ';
    static const struct {
        uint8 vk;
        char plain;
        char shifted;
    } keys[] = {
        {0x6A, '*', '*'}, {0x6B, '+', '+'}, {0x6D, '-', '-'}, {0x6E, '.', '.'},
        {0x6F, '/', '/'}, {0xBA, ';', ':'}, {0xBB, '=', '+'}, {0xBC, ',', '<'},
        {0xBD, '-', '_'}, {0xBE, '.', '>'}, {0xBF, '/', '?'}, {0xC0, '`', '~'},
        {0xDB, '[', '{'}, {0xDC, '\\', '|'}, {0xDD, ']', '}'}, {0xDE, '\'', '"'},
    };
    for (unsigned i = 0; i < sizeof(keys) / sizeof(keys[0]); ++i)
        if (keys[i].vk == vk)
            return shift ? keys[i].shifted : keys[i].plain;
    return 0;
}

void NewLine()
{
    for (int32 i = 1; i < VirtualTextLines; ++i)
        std::memcpy(state.shown.text[i - 1], state.shown.text[i], VirtualTextColumns + 1);
    std::memset(state.shown.text[VirtualTextLines - 1], 0, VirtualTextColumns + 1);
    state.column = 0;
}

void Type(char c)
{
    if (state.column == VirtualTextColumns)
        NewLine();
    state.shown.text[VirtualTextLines - 1][state.column++] = c;
}

void Erase()
{
    if (state.column > 0)
        state.shown.text[VirtualTextLines - 1][--state.column] = 0;
}

}  // namespace

void VirtualInputNoteKey(uint32 virtualKey, bool down)
{
    Hold hold;
    const uint32 vk = virtualKey & 0xFF;
    const bool wasDown = state.keyDown[vk];
    state.keyDown[vk] = down;
    state.shown.events++;
    state.shown.haveKey = true;
    state.shown.lastKey = vk;
    state.shown.lastKeyDown = down;
    state.shown.shift = AnyDown(VkShift, VkLShift, VkRShift);
    state.shown.control = AnyDown(VkControl, VkLControl, VkRControl);
    state.shown.alt = AnyDown(VkMenu, VkLMenu, VkRMenu);
    if (!down)
        return;
    if (vk == VkCapital && !wasDown)
        state.capsLock = !state.capsLock;
    if (state.shown.control || state.shown.alt)
        return;
    if (vk == VkReturn) {
        NewLine();
    } else if (vk == VkBack) {
        Erase();
    } else {
        const char c = CharacterOf(vk, state.shown.shift, state.capsLock);
        if (c != 0)
            Type(c);
    }
}

void VirtualInputNoteMouse(uint32 flags, int32 x, int32 y)
{
    Hold hold;
    state.shown.events++;
    if ((flags & MouseMove) && (flags & MouseAbsolute)) {
        state.shown.pointerX = x < 0 ? 0 : (x > 65535 ? 65535 : x);
        state.shown.pointerY = y < 0 ? 0 : (y > 65535 ? 65535 : y);
    }
    uint32& buttons = state.shown.buttons;
    if (flags & MouseLeftDown)
        buttons |= VirtualButtonLeft;
    if (flags & MouseLeftUp)
        buttons &= ~uint32(VirtualButtonLeft);
    if (flags & MouseRightDown)
        buttons |= VirtualButtonRight;
    if (flags & MouseRightUp)
        buttons &= ~uint32(VirtualButtonRight);
    if (flags & MouseMiddleDown)
        buttons |= VirtualButtonMiddle;
    if (flags & MouseMiddleUp)
        buttons &= ~uint32(VirtualButtonMiddle);
    if (flags & MouseWheel)
        state.shown.wheelEvents++;
}

void VirtualInputTakeSnapshot(VirtualInputSnapshot* out)
{
    Hold hold;
    *out = state.shown;
}

void VirtualInputReset()
{
    Hold hold;
    ResetLocked();
}
