#ifndef VTS_PLATFORM_SIGNAL_H
#define VTS_PLATFORM_SIGNAL_H

#include "platform/Types.h"

// An auto-resetting event: Set wakes one waiter, or the next Wait when nobody waits. Kept
// inside the object, so creating one cannot fail for want of memory. Any thread.
class Signal {
public:
    Signal();
    ~Signal();

    void Set();
    // True when the signal was set within timeoutMs (it is then reset); false on time-out.
    bool Wait(uint32 timeoutMs);

private:
    Signal(const Signal&);
    Signal& operator=(const Signal&);

    union Storage {
        void* pointer;
        uint64 integer;
        double real;
        unsigned char bytes[128];
    };
    Storage storage;
};

#endif
