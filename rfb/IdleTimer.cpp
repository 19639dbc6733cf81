#include "rfb/IdleTimer.h"

#include "platform/Clock.h"

namespace {

// Whole seconds in one turn of the 32-bit millisecond counter (2^32 / 1000, truncated).
const uint32 SecondsPerTickWrap = 4294967u;

}  // namespace

IdleTimer::IdleTimer() : enabled(false), lastActivitySeconds(0), limitSeconds(3600)
{
}

void IdleTimer::Touch()
{
    Touch(TickCountMs());
}

bool IdleTimer::Expired() const
{
    return Expired(TickCountMs());
}

void IdleTimer::Touch(uint32 tickMs)
{
    if (enabled) {
        lastActivitySeconds = tickMs / 1000;
    }
}

bool IdleTimer::Expired(uint32 tickMs) const
{
    if (!enabled) {
        return false;
    }
    uint32 nowSeconds = tickMs / 1000;
    // A smaller reading means the millisecond counter wrapped since the last touch; the
    // seconds it counted up to the wrap are added back.
    uint32 elapsed = nowSeconds >= lastActivitySeconds
                         ? nowSeconds - lastActivitySeconds
                         : SecondsPerTickWrap - lastActivitySeconds + nowSeconds;
    // 64 bits: a limit near 2^32 must not wrap the comparison.
    return static_cast<uint64>(elapsed) > static_cast<uint64>(limitSeconds) + 3u;
}
