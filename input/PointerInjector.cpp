#include "input/PointerInjector.h"

#include "platform/Input.h"

namespace {

struct ButtonFlags {
    uint32 maskBit;
    uint32 down;
    uint32 up;
};

const ButtonFlags Buttons[] = {
    {1, InputMouseLeftDown, InputMouseLeftUp},
    {2, InputMouseMiddleDown, InputMouseMiddleUp},
    {4, InputMouseRightDown, InputMouseRightUp},
};

const uint32 ButtonCount = sizeof(Buttons) / sizeof(Buttons[0]);
const uint32 PlatformButtonBits = 1 | 2 | 4;

}

PointerInjector::PointerInjector() : lastButtonMask(0), lastY(-1), lastX(-1), sink(&platformSink)
{
}

PointerInjector::PointerInjector(InputSink& target)
    : lastButtonMask(0), lastY(-1), lastX(-1), sink(&target)
{
}

PointerInjector::~PointerInjector()
{
}

int32 PointerInjector::ScaleToAbsolute(int32 position, int32 extent)
{
    if (extent <= 0) {
        return 0;
    }
    if (position < 0) {
        position = 0;
    }
    if (position >= extent) {
        position = extent - 1;
    }
    // The values that x 65536 / extent and x 65535 / extent both take back to position; the
    // middle of them, the pixel's centre.
    const int64 x = position;
    const int64 lowest = (x * 65536 + extent - 1) / extent;
    const int64 highest = ((x + 1) * 65535 + extent - 1) / extent - 1;
    const int64 scaled = highest >= lowest ? (lowest + highest) / 2 : lowest;
    return static_cast<int32>(scaled > 65535 ? 65535 : scaled);
}

void PointerInjector::PointerEvent(int32 x, int32 y, uint32 buttonMask)
{
    uint32 flags = InputMouseAbsolute;
    bool changed = false;
    if (x != lastX || y != lastY) {
        flags |= InputMouseMove;
        lastX = x;
        lastY = y;
        changed = true;
    }
    for (uint32 i = 0; i < ButtonCount; ++i) {
        const uint32 now = buttonMask & Buttons[i].maskBit;
        if (now != (lastButtonMask & Buttons[i].maskBit)) {
            flags |= now ? Buttons[i].down : Buttons[i].up;
            changed = true;
        }
    }
    if (changed) {
        sink->MouseEvent(flags, x, y);
        lastButtonMask = buttonMask;
    }
}

void PointerInjector::ReleaseButtons()
{
    uint32 flags = 0;
    for (uint32 i = 0; i < ButtonCount; ++i) {
        if (lastButtonMask & Buttons[i].maskBit) {
            flags |= Buttons[i].up;
        }
    }
    if (flags == 0) {
        return;
    }
    sink->MouseEvent(InputMouseAbsolute | flags, lastX, lastY);
    lastButtonMask &= ~PlatformButtonBits;
}
