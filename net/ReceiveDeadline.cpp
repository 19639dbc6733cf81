#include "net/ReceiveDeadline.h"

#include "platform/MillisecondClock.h"

void ReceiveDeadline::Start(uint32 limitMs)
{
    Start(limitMs, MillisecondClock::Now());
}

void ReceiveDeadline::Restart()
{
    Restart(MillisecondClock::Now());
}

bool ReceiveDeadline::Expired() const
{
    return Expired(MillisecondClock::Now());
}

void ReceiveDeadline::Start(uint32 limitMs, uint32 nowMs)
{
    start = nowMs;
    limit = limitMs;
}

void ReceiveDeadline::Restart(uint32 nowMs)
{
    start = nowMs;
}

bool ReceiveDeadline::Expired(uint32 nowMs) const
{
    // Across the clock's wrap one millisecond less is counted, as the platform always did.
    uint32 elapsed = nowMs >= start ? nowMs - start : nowMs - start - 1;
    return elapsed > limit;
}
