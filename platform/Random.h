#ifndef VTS_PLATFORM_RANDOM_H
#define VTS_PLATFORM_RANDOM_H

#include "platform/Types.h"

// Fills buffer with size bytes from the operating system's cryptographic random source.
// Returns false when the source cannot deliver; the buffer content is then unusable.
// Any thread may call.
bool FillSecureRandom(uint8* buffer, uint32 size);

#endif
