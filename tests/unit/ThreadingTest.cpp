#include "platform/WorkerThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/AtomicFlag.h"
#include "platform/Clock.h"
#include "platform/Signal.h"
#include "platform/CriticalSection.h"
#include "rfb/IdleTimer.h"

namespace {

using std::chrono::milliseconds;

// Polls for a condition that another thread makes true.
template <typename Condition>
bool Eventually(Condition condition, int limitMs = 5000)
{
    for (int waited = 0; waited < limitMs; waited += 5) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(milliseconds(5));
    }
    return condition();
}

// What a test thread reports, kept outside the thread object so it outlives it.
struct Observations {
    std::atomic<bool> ran{false};
    std::atomic<bool> finished{false};
    AtomicFlag release{false};
};

class TestThread : public WorkerThread {
public:
    explicit TestThread(Observations* seen, bool waitForRelease = false, bool deleteSelf = false)
        : WorkerThread(0), seen(seen), waitForRelease(waitForRelease), deleteSelf(deleteSelf)
    {
    }

    uint32 Run() override
    {
        // Everything of the object is read before the test may destroy it.
        Observations* observations = seen;
        bool waits = waitForRelease;
        if (deleteSelf) {
            delete this;  // as a connection ends itself; nothing of the object is touched after
        }
        observations->ran = true;
        while (waits && !observations->release.Get()) {
            SleepMs(2);
        }
        observations->finished = true;
        return 42;
    }

private:
    Observations* seen;
    bool waitForRelease;
    bool deleteSelf;
};

TEST(WorkerThreadTest, RunsFromStartAndWaitSeesTheEnd)
{
    Observations seen;
    TestThread thread(&seen, true);
    EXPECT_NE(thread.ThreadId(), 0u);
    SleepMs(30);
    EXPECT_FALSE(seen.ran) << "created suspended";

    thread.Start();
    EXPECT_TRUE(Eventually([&] { return seen.ran.load(); }));
    EXPECT_FALSE(thread.Wait(30)) << "still running";

    seen.release.Set(true);
    EXPECT_TRUE(thread.Wait(WaitForever));
    EXPECT_TRUE(seen.finished);
    EXPECT_TRUE(thread.Wait(0)) << "an ended thread stays ended";
}

TEST(WorkerThreadTest, ThreadsHaveDistinctIdentifiers)
{
    Observations first, second;
    TestThread one(&first), two(&second);
    EXPECT_NE(one.ThreadId(), two.ThreadId());
}

TEST(WorkerThreadTest, NeverStartedThreadNeverRunsAndIsReleasedWithItsObject)
{
    Observations seen;
    {
        TestThread thread(&seen);
        EXPECT_FALSE(thread.Wait(30)) << "a suspended thread does not end";
    }
    SleepMs(50);
    EXPECT_FALSE(seen.ran);
}

TEST(WorkerThreadTest, ManyNeverStartedThreadsCanBeReleased)
{
    // As refused connections are; each must go without leaving a thread behind.
    Observations seen;
    for (int i = 0; i < 200; ++i) {
        TestThread thread(&seen);
    }
    SleepMs(50);
    EXPECT_FALSE(seen.ran);
}

TEST(WorkerThreadTest, DestroyingTheObjectOfARunningThreadLetsTheThreadGoOn)
{
    Observations seen;
    auto* thread = new TestThread(&seen, true);
    thread->Start();
    ASSERT_TRUE(Eventually([&] { return seen.ran.load(); }));
    delete thread;
    seen.release.Set(true);
    EXPECT_TRUE(Eventually([&] { return seen.finished.load(); }));
}

TEST(WorkerThreadTest, ThreadMayDestroyItsOwnObject)
{
    Observations seen;
    auto* thread = new TestThread(&seen, false, true);
    thread->Start();
    EXPECT_TRUE(Eventually([&] { return seen.finished.load(); }));
}

TEST(CriticalSectionTest, OwnerMayReenterAndOthersWaitUntilItLeavesFully)
{
    CriticalSection section;
    std::atomic<bool> otherEntered{false};
    section.Enter();
    {
        ScopedLock again(&section);  // recursive: does not deadlock
    }
    section.Enter();
    std::thread other([&] {
        ScopedLock lock(&section);
        otherEntered = true;
    });
    SleepMs(30);
    EXPECT_FALSE(otherEntered);
    section.Leave();
    SleepMs(30);
    EXPECT_FALSE(otherEntered) << "still held once";
    section.Leave();
    other.join();
    EXPECT_TRUE(otherEntered);
}

// A set before the wait is kept for one wait only; a set from another thread ends a long
// wait early; without one the wait ends at its time-out.
TEST(SignalTest, WakesOneWaitAndOtherwiseTimesOut)
{
    Signal signal;
    uint32 start = TickCountMs();
    EXPECT_FALSE(signal.Wait(30));
    EXPECT_GE(TickCountMs() - start, 25u);

    signal.Set();
    signal.Set();
    EXPECT_TRUE(signal.Wait(0));
    EXPECT_FALSE(signal.Wait(0));

    start = TickCountMs();
    std::thread setter([&signal] {
        std::this_thread::sleep_for(milliseconds(50));
        signal.Set();
    });
    EXPECT_TRUE(signal.Wait(10000));
    EXPECT_LT(TickCountMs() - start, 5000u);
    setter.join();
}

TEST(AtomicFlagTest, ValueCrossesThreads)
{
    AtomicFlag flag(true);
    EXPECT_TRUE(flag.Get());
    std::thread writer([&] { flag.Set(false); });
    writer.join();
    EXPECT_FALSE(flag.Get());
}

struct IdleCase {
    const char* name;
    bool enabled;
    uint32 limitSeconds;
    uint32 touchMs;
    uint32 nowMs;
    bool expired;
};

class IdleTimerTest : public ::testing::TestWithParam<IdleCase> {};

TEST_P(IdleTimerTest, ExpiresAfterMoreThanTheLimitPlusThreeWholeSeconds)
{
    const IdleCase& c = GetParam();
    IdleTimer timer;
    if (c.enabled) {
        timer.Enable();
    }
    timer.SetLimitSeconds(c.limitSeconds);
    timer.Touch(c.touchMs);
    EXPECT_EQ(timer.Expired(c.nowMs), c.expired);
}

const uint32 NearWrap = 0xFFFFFFFFu - 2000;  // whole second 4294965

INSTANTIATE_TEST_SUITE_P(
    Cases, IdleTimerTest,
    ::testing::Values(
        IdleCase{"DisabledNeverExpires", false, 0, 0, 0xFFFFFFFFu, false},
        IdleCase{"DisabledWithLongSilence", false, 10, 1000, 900000, false},
        IdleCase{"ThirteenSecondsIsNotEnough", true, 10, 5000, 18999, false},
        IdleCase{"FourteenSecondsExpire", true, 10, 5000, 19000, true},
        // Whole seconds count, not milliseconds: 5.999 s to 19.0 s is 14 whole-second steps.
        IdleCase{"WholeSecondsAreCompared", true, 10, 5999, 19000, true},
        IdleCase{"ZeroLimitExpiresAfterFour", true, 0, 0, 4000, true},
        IdleCase{"ZeroLimitHoldsAtThree", true, 0, 0, 3999, false},
        // 2.001 s to the wrap and 12 s after it: 14 s in truth.
        IdleCase{"AcrossTheWrapTrueLength", true, 10, NearWrap, 12000, true},
        IdleCase{"AcrossTheWrapStillShort", true, 10, NearWrap, 11000, false},
        IdleCase{"RightAfterTheWrap", true, 0, 0xFFFFFFFFu, 100, false},
        IdleCase{"HugeLimitDoesNotWrap", true, 0xFFFFFFFFu, 0, 20000, false}),
    [](const ::testing::TestParamInfo<IdleCase>& info) { return std::string(info.param.name); });

TEST(IdleTimerPlainTest, DefaultsAndTouchWhileDisabled)
{
    IdleTimer timer;
    EXPECT_FALSE(timer.IsEnabled());
    EXPECT_EQ(timer.LimitSeconds(), 3600u);
    timer.Touch(100000000);  // not recorded while disabled
    timer.Enable();
    timer.SetLimitSeconds(10);
    EXPECT_TRUE(timer.Expired(100000000)) << "the last activity is still 0";
}

TEST(IdleTimerPlainTest, PlatformTickJustTouchedIsNotExpired)
{
    IdleTimer timer;
    timer.Enable();
    timer.SetLimitSeconds(0);
    timer.Touch();
    EXPECT_FALSE(timer.Expired());
}

}  // namespace
