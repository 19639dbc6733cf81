#include "platform/AtomicFlag.h"

#include <windows.h>

AtomicFlag::AtomicFlag(bool initial) : value(initial ? 1 : 0)
{
}

bool AtomicFlag::Get() const
{
    // A compare-exchange that never changes the value is the interlocked read.
    return InterlockedCompareExchange(const_cast<volatile long*>(&value), 0, 0) != 0;
}

void AtomicFlag::Set(bool newValue)
{
    InterlockedExchange(&value, newValue ? 1 : 0);
}
