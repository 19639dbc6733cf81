#include "platform/AtomicFlag.h"

AtomicFlag::AtomicFlag(bool initial) : value(initial ? 1 : 0)
{
}

bool AtomicFlag::Get() const
{
    return __atomic_load_n(&value, __ATOMIC_ACQUIRE) != 0;
}

void AtomicFlag::Set(bool newValue)
{
    __atomic_store_n(&value, newValue ? 1L : 0L, __ATOMIC_RELEASE);
}
