#ifndef VTS_PLATFORM_CLOCK_H
#define VTS_PLATFORM_CLOCK_H

#include "platform/Types.h"

// Milliseconds since the system started, wrapping at 2^32 (the platform's tick count).
// Any thread.
uint32 TickCountMs();

// Suspends the calling thread for about ms milliseconds.
void SleepMs(uint32 ms);

// The millisecond timer library: on the device "timeGetTime" of "mmtimer.dll"; on the host a
// monotonic count. Its values wrap at 2^32. The library handle and the function are opaque;
// a function, once found, may be called from any thread while its library stays loaded.
typedef struct TimerLibraryTag* TimerLibrary;
typedef void (*TimerFunction)();

// Null when the library cannot be loaded.
TimerLibrary TimerLibraryLoad();
// Null when the library has no timer function.
TimerFunction TimerLibraryFind(TimerLibrary library);
void TimerLibraryFree(TimerLibrary library);
uint32 TimerRead(TimerFunction function);

#endif
