#ifndef VTS_PLATFORM_CRITICALSECTION_H
#define VTS_PLATFORM_CRITICALSECTION_H

#include "platform/Lock.h"

// A recursive lock: the owning thread may enter it again. Any thread may enter it; the owner of
// the object that holds it destroys it when no thread holds it any more.
class CriticalSection {
public:
    CriticalSection();
    ~CriticalSection();
    void Enter();
    void Leave();

private:
    CriticalSection(const CriticalSection&);
    CriticalSection& operator=(const CriticalSection&);

    Lock lock;
};

// Holds a CriticalSection for its own lifetime.
class ScopedLock {
public:
    explicit ScopedLock(CriticalSection* section) : section(section) { section->Enter(); }
    ~ScopedLock() { section->Leave(); }

private:
    ScopedLock(const ScopedLock&);
    ScopedLock& operator=(const ScopedLock&);

    CriticalSection* section;
};

#endif
