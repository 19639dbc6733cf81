#ifndef VTS_PLATFORM_POSIX_VIRTUALINPUTSINK_H
#define VTS_PLATFORM_POSIX_VIRTUALINPUTSINK_H

#include "platform/Types.h"

// The virtual input device tells the virtual screen what it received, so a viewer sees its
// own input act. Implemented by the virtual display; a no-op when another display is in use.
// Key: the virtual-key code and its direction. Mouse: the mouse_event flags and the absolute
// position in 0..65535 as the injector passed it.
void VirtualInputNoteKey(uint32 virtualKey, bool down);
void VirtualInputNoteMouse(uint32 flags, int32 x, int32 y);

// Whether the device starts with Caps Lock on, as if its local user had set it: the host
// setting VTS_CAPS_LOCK=on. Off otherwise.
bool VirtualCapsLockAtStart();

#endif
