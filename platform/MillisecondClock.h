#ifndef VTS_PLATFORM_MILLISECONDCLOCK_H
#define VTS_PLATFORM_MILLISECONDCLOCK_H

#include "platform/Clock.h"
#include "platform/Types.h"

// The process-wide millisecond clock that receive time-outs are measured with. One start-up
// object, constructed at process start after the socket library and destroyed before it;
// construction and destruction happen before and after every other thread. Now may be called
// from any thread, also when no clock object exists.
class MillisecondClock {
public:
    // Loads the timer library and looks up its function; either may fail, silently.
    MillisecondClock();
    // Frees the library if it was loaded, unless KeepLibraryLoaded was called.
    ~MillisecondClock();

    // Main thread, at the end of the run, when connection threads may still read the clock:
    // the library stays loaded and Now keeps working until the process is gone.
    void KeepLibraryLoaded() { keepLoaded = true; }

    // Milliseconds, wrapping at 2^32. Without the timer library or its function this is the
    // platform tick count: a clock that stood still would let a read from a closed connection
    // wait forever.
    static uint32 Now();

    bool HasTimer() const { return function != 0; }

private:
    MillisecondClock(const MillisecondClock&);
    MillisecondClock& operator=(const MillisecondClock&);

    TimerFunction function;
    TimerLibrary library;
    bool keepLoaded;

    static MillisecondClock* current;  // the start-up object, while it exists
};

#endif
