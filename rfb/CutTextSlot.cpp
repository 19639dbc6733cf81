#include "rfb/CutTextSlot.h"

#include <cstring>
#include <new>

CutTextSlot::CutTextSlot() : full(false), text(0), length(0), waiting(false)
{
}

CutTextSlot::~CutTextSlot()
{
    delete[] text;
}

bool CutTextSlot::Offer(const uint8* offered, uint32 offeredLength)
{
    // Copied before the lock is taken, so that the owner never waits for a copy.
    uint8* copy = 0;
    if (offeredLength > 0) {
        copy = new (std::nothrow) uint8[offeredLength];
        if (copy != 0) {
            std::memcpy(copy, offered, offeredLength);
        }
    }
    const bool stored = offeredLength == 0 || copy != 0;
    uint8* old;
    {
        ScopedLock hold(&lock);
        old = text;
        text = copy;
        length = stored ? offeredLength : 0;
        full = stored;
        waiting.Set(stored);
    }
    delete[] old;
    return stored;
}

bool CutTextSlot::Take(uint8** taken, uint32* takenLength)
{
    ScopedLock hold(&lock);
    if (!full) {
        return false;
    }
    *taken = text;
    *takenLength = length;
    text = 0;
    length = 0;
    full = false;
    waiting.Set(false);
    return true;
}
