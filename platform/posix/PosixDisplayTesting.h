#ifndef VTS_PLATFORM_POSIX_POSIXDISPLAYTESTING_H
#define VTS_PLATFORM_POSIX_POSIXDISPLAYTESTING_H

#include "platform/Types.h"

// Test seam of the host display, for exercising what a device does when its graphics
// memory runs short. Nothing in the product calls these.

// The next count DIB-section creations fail as if the platform had no memory for them.
void PosixDisplayFailDibSections(int32 count);
// biClrUsed of every description DisplayCreateDibSection was given since the last call,
// oldest first; returns how many (up to max) were written.
int32 PosixDisplayTakeDibAttempts(uint32* coloursUsed, int32 max);

// Every later block transfer of the screen takes at least ms longer, as a capture of a slow
// display would; 0 ends that.
void PosixDisplayDelayBlockTransfers(uint32 ms);

#endif
