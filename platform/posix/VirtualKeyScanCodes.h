#ifndef VTS_PLATFORM_POSIX_VIRTUALKEYSCANCODES_H
#define VTS_PLATFORM_POSIX_VIRTUALKEYSCANCODES_H

#include "platform/Types.h"

// The virtual input device's MapVirtualKey: the PC keyboard's set-1 scan code of a
// virtual-key code on the US layout, without the 0xE0 prefix of the extended keys, as the
// platform's virtual-key-to-scan-code translation reports it. 0 for keys without one.
uint32 VirtualKeyToScanCode(uint32 virtualKey);

#endif
