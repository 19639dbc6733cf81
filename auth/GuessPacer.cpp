#include "auth/GuessPacer.h"

GuessPacer::GuessPacer() : judgedAny(false), lastJudgedMs(0), judged(0) {}

bool GuessPacer::TakeFailureTurn(uint32 nowMs, uint32* waitMs)
{
    ScopedLock guard(&lock);
    // Unsigned differences measure the interval across a wrap of the clock.
    const uint32 since = nowMs - lastJudgedMs;
    if (judgedAny && since < static_cast<uint32>(FailureSpacingMs)) {
        *waitMs = FailureSpacingMs - since;
        return false;
    }
    judgedAny = true;
    lastJudgedMs = nowMs;
    ++judged;
    *waitMs = 0;
    return true;
}

uint32 GuessPacer::FailuresJudged()
{
    ScopedLock guard(&lock);
    return judged;
}
