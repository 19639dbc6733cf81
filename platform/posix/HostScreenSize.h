#ifndef VTS_PLATFORM_POSIX_HOSTSCREENSIZE_H
#define VTS_PLATFORM_POSIX_HOSTSCREENSIZE_H

#include "platform/Types.h"

// The host screen's size as `vtsctl resize` last set it, for the whole process: what a
// change of the device's resolution is on the host. The screen device context follows it at
// its next look at the display's size, opening its screen (virtual or file) again at the new
// size with the same depth; a file screen then reads the file as rows of the new width.
// Any thread.
enum { HostScreenSideMax = 16384 };

// False (and nothing changes) for a side outside 1 .. HostScreenSideMax.
bool RequestHostScreenSize(int32 width, int32 height);
// Back to the VTS_SCREEN text's own size (for tests that share a process).
void ForgetHostScreenSize();
// False while no size was requested: the VTS_SCREEN text's own size stands.
bool RequestedHostScreenSize(int32* width, int32* height);

#endif
