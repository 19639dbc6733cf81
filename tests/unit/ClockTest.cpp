#include "platform/MillisecondClock.h"

#include <gtest/gtest.h>

#include "platform/Clock.h"

namespace {

// The clock must run with and without the timer library: a clock standing at 0 would let a
// read from a closed connection wait forever.
void ExpectClockRuns()
{
    uint32 before = MillisecondClock::Now();
    SleepMs(60);
    uint32 elapsed = MillisecondClock::Now() - before;
    EXPECT_GE(elapsed, 40u) << "the tick count may move in steps of about 16 ms";
}

TEST(MillisecondClockTest, RunsWithoutTheStartUpObject)
{
    ExpectClockRuns();
}

TEST(MillisecondClockTest, RunsOnTheTimerLibrary)
{
    MillisecondClock clock;
    EXPECT_TRUE(clock.HasTimer());
    ExpectClockRuns();
}

TEST(TickCountTest, AdvancesInMilliseconds)
{
    uint32 before = TickCountMs();
    SleepMs(60);
    EXPECT_GE(TickCountMs() - before, 40u) << "the tick count may move in steps of about 16 ms";
}

}  // namespace
