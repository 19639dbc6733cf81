#include "platform/Clock.h"

#include <errno.h>
#include <time.h>

namespace {

uint32 MonotonicMs()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Truncation to 32 bits gives the platform's wrap at 2^32.
    uint64 ms = static_cast<uint64>(now.tv_sec) * 1000u + static_cast<uint64>(now.tv_nsec) / 1000000u;
    return static_cast<uint32>(ms);
}

// The host has no timer library; a marker stands for the loaded one.
char hostTimerLibrary;

void HostTimerFunction()
{
}

}  // namespace

uint32 TickCountMs()
{
    return MonotonicMs();
}

void SleepMs(uint32 ms)
{
    timespec remaining;
    remaining.tv_sec = ms / 1000;
    remaining.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

TimerLibrary TimerLibraryLoad()
{
    return reinterpret_cast<TimerLibrary>(&hostTimerLibrary);
}

TimerFunction TimerLibraryFind(TimerLibrary library)
{
    return library == 0 ? 0 : &HostTimerFunction;
}

void TimerLibraryFree(TimerLibrary)
{
}

uint32 TimerRead(TimerFunction)
{
    return MonotonicMs();
}
