#ifndef VTS_PLATFORM_LOCK_H
#define VTS_PLATFORM_LOCK_H

#include "platform/Types.h"

// A recursive platform lock: the owning thread may enter it again. Kept inside the object, so
// creating one cannot fail for want of memory.
class Lock {
public:
    Lock();
    ~Lock();
    void Enter();
    void Leave();

private:
    Lock(const Lock&);
    Lock& operator=(const Lock&);

    // Room for the largest backend lock; each backend checks that its own fits.
    union Storage {
        void* pointer;
        uint64 integer;
        double real;
        unsigned char bytes[64];
    };
    Storage storage;
};

#endif
