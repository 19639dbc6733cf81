#ifndef VTS_PLATFORM_POSIX_VIRTUALKEYBOARDLAYOUT_H
#define VTS_PLATFORM_POSIX_VIRTUALKEYBOARDLAYOUT_H

#include "platform/Types.h"

// The virtual device's keyboard layouts, as VkKeyScan reports them: for a character, the
// virtual key and the shift state (1 Shift, 2 Ctrl, 4 Alt; AltGr is 6) that type it, or -1.
// The host setting VTS_KEYBOARD picks the layout: "us" (the default) or "de" (German, with
// AltGr); another value counts as "us". Read-only tables; any thread.
int32 VirtualLayoutKeyScan(uint16 character);

enum VirtualLayout { VirtualLayoutUs, VirtualLayoutGerman };
int32 VirtualLayoutKeyScanIn(VirtualLayout layout, uint16 character);

#endif
