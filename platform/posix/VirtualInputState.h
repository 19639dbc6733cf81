#ifndef VTS_PLATFORM_POSIX_VIRTUALINPUTSTATE_H
#define VTS_PLATFORM_POSIX_VIRTUALINPUTSTATE_H

#include "platform/Types.h"

// What the virtual device has received so far, as the virtual screen shows it. One state for
// the process, like the device's own input state; VirtualInputNoteKey and
// VirtualInputNoteMouse (VirtualInputSink.h) feed it from any thread, under its own lock.

enum { VirtualTextLines = 4, VirtualTextColumns = 60 };
enum { VirtualButtonLeft = 1, VirtualButtonRight = 2, VirtualButtonMiddle = 4 };

struct VirtualInputSnapshot {
    int32 pointerX;  // 0..65535 as mouse_event took it; -1 before the first absolute move
    int32 pointerY;
    uint32 buttons;  // VirtualButton bits held now
    int32 wheelEvents;
    bool haveKey;
    uint32 lastKey;  // virtual-key code of the last key event
    bool lastKeyDown;
    bool shift;
    bool control;
    bool alt;
    // The last lines of typed text, oldest first; the last line is the one being typed.
    char text[VirtualTextLines][VirtualTextColumns + 1];
    uint32 events;  // every noted event counts one
};

void VirtualInputTakeSnapshot(VirtualInputSnapshot* out);
// Forgets everything received, as if the device had just started.
void VirtualInputReset();

#endif
