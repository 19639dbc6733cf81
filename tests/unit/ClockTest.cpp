#include "platform/MillisecondClock.h"

#include <gtest/gtest.h>

#include "net/ReceiveDeadline.h"
#include "platform/Clock.h"

namespace {

struct DeadlineCase {
    uint32 startMs;
    uint32 limitMs;
    uint32 nowMs;
    bool expired;
};

class ReceiveDeadlineTest : public ::testing::TestWithParam<DeadlineCase> {};

TEST_P(ReceiveDeadlineTest, ExpiresOnlyWhenStrictlyMoreThanTheLimitPassed)
{
    const DeadlineCase& c = GetParam();
    ReceiveDeadline deadline;
    deadline.Start(c.limitMs, c.startMs);
    EXPECT_EQ(deadline.Expired(c.nowMs), c.expired);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReceiveDeadlineTest,
    ::testing::Values(DeadlineCase{1000, 100, 1000, false}, DeadlineCase{1000, 100, 1100, false},
                      DeadlineCase{1000, 100, 1101, true}, DeadlineCase{1000, 0, 1001, true},
                      // Across the wrap one millisecond less is counted: 0x56 after 0xFFFFFFF0 is 101.
                      DeadlineCase{0xFFFFFFF0u, 100, 0x55, false},
                      DeadlineCase{0xFFFFFFF0u, 100, 0x56, true}));

TEST(ReceiveDeadlinePlainTest, RestartMeasuresFromTheRestart)
{
    ReceiveDeadline deadline;
    deadline.Start(100, 1000);
    deadline.Restart(1090);
    EXPECT_FALSE(deadline.Expired(1150));
    EXPECT_FALSE(deadline.Expired(1190));
    EXPECT_TRUE(deadline.Expired(1191));
}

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

TEST(MillisecondClockTest, RealDeadlineExpiresAfterItsLimit)
{
    ReceiveDeadline deadline;
    deadline.Start(20);
    EXPECT_FALSE(deadline.Expired());
    SleepMs(60);
    EXPECT_TRUE(deadline.Expired());
}

TEST(TickCountTest, AdvancesInMilliseconds)
{
    uint32 before = TickCountMs();
    SleepMs(60);
    EXPECT_GE(TickCountMs() - before, 40u) << "the tick count may move in steps of about 16 ms";
}

}  // namespace
