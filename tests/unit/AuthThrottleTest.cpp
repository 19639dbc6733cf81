// The guessing throttle on its own, against a clock the test moves: when an address is refused,
// for how long, what clears it, how the table stays bounded, and parallel guesses.
#include "auth/AuthThrottle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

uint32 now = 0;

uint32 TestClock()
{
    return now;
}

enum Step { Wrong, Right, Look };

struct ThrottleCase {
    const char* name;
    uint32 advanceMs;  // before the step
    Step step;
    AuthThrottle::Verdict verdict;  // for Wrong and Right
    uint32 remainingMs;            // refusal in force after the step
    uint32 failures;               // counted after the step
};

const char Address[] = "192.168.7.7";

}  // namespace

// One address through its whole life, step by step: each row starts where the previous ended.
TEST(AuthThrottleTest, RefusesAfterFiveFailuresDoublingUpToTenMinutes)
{
    using V = AuthThrottle::Verdict;
    const V failed = AuthThrottle::Failed, refused = AuthThrottle::Refused,
            admitted = AuthThrottle::Admitted;
    const ThrottleCase cases[] = {
        {"first failure", 0, Wrong, failed, 0, 1},
        {"second", 1, Wrong, failed, 0, 2},
        {"third", 1, Wrong, failed, 0, 3},
        {"fourth: still no refusal", 1, Wrong, failed, 0, 4},
        {"fifth starts 10 s", 1, Wrong, failed, 10000, 5},
        {"a wrong guess while refused is not judged", 1000, Wrong, refused, 9000, 5},
        {"nor is the right one", 0, Right, refused, 9000, 5},
        {"1 ms before the end", 8999, Look, failed, 1, 5},
        {"over after 10 s", 1, Look, failed, 0, 5},
        {"sixth failure: 20 s", 0, Wrong, failed, 20000, 6},
        {"still refused at 19.999 s", 19999, Look, failed, 1, 6},
        {"seventh: 40 s", 1, Wrong, failed, 40000, 7},
        {"eighth: 80 s", 40000, Wrong, failed, 80000, 8},
        {"ninth: 160 s", 80000, Wrong, failed, 160000, 9},
        {"tenth: 320 s", 160000, Wrong, failed, 320000, 10},
        {"eleventh: capped at 600 s", 320000, Wrong, failed, 600000, 11},
        {"twelfth: 600 s again", 600000, Wrong, failed, 600000, 12},
        {"refused until the last ms", 599999, Right, refused, 1, 12},
        {"a success after the refusal clears the count", 1, Right, admitted, 0, 0},
        {"the count starts again: no refusal at 1", 0, Wrong, failed, 0, 1},
    };
    now = 5;
    AuthThrottle throttle(TestClock);
    for (const ThrottleCase& c : cases) {
        SCOPED_TRACE(c.name);
        now += c.advanceMs;
        AuthThrottle::Refusal refusal{12345, 12345, 12345};
        if (c.step != Look) {
            EXPECT_EQ(throttle.Judge(Address, c.step == Right, &refusal), c.verdict);
            EXPECT_EQ(refusal.remainingMs, c.remainingMs);
            EXPECT_EQ(refusal.failures, c.failures);
        }
        refusal = {12345, 12345, 12345};
        EXPECT_EQ(throttle.IsRefused(Address, &refusal), c.remainingMs > 0);
        EXPECT_EQ(refusal.remainingMs, c.remainingMs);
        EXPECT_EQ(throttle.Failures(Address), c.failures);
    }
}

TEST(AuthThrottleTest, AddressesAreCountedApart)
{
    now = 0;
    AuthThrottle throttle(TestClock);
    for (int i = 0; i < 5; ++i)
        throttle.Judge("10.0.0.1", false);
    EXPECT_TRUE(throttle.IsRefused("10.0.0.1"));
    EXPECT_FALSE(throttle.IsRefused("10.0.0.10"));
    EXPECT_FALSE(throttle.IsRefused("10.0.0."));
    EXPECT_EQ(throttle.Judge("10.0.0.2", true), AuthThrottle::Admitted);
    EXPECT_EQ(throttle.Judge("10.0.0.2", false), AuthThrottle::Failed);
    EXPECT_EQ(throttle.Failures("10.0.0.2"), 1u);
    EXPECT_EQ(throttle.Failures("10.0.0.1"), 5u);
}

// A refusal measured across the wrap of the millisecond clock lasts as long as any other.
TEST(AuthThrottleTest, RefusalSpansTheClockWrap)
{
    now = 0xFFFFF000u;
    AuthThrottle throttle(TestClock);
    for (int i = 0; i < 5; ++i)
        throttle.Judge(Address, false);
    AuthThrottle::Refusal refusal{};
    now += 0x1000 + 5000;  // past the wrap, 9.096 s in
    EXPECT_TRUE(throttle.IsRefused(Address, &refusal));
    EXPECT_EQ(refusal.remainingMs, 10000u - 0x1000 - 5000);
    now += refusal.remainingMs;
    EXPECT_FALSE(throttle.IsRefused(Address));
    // Long after the refusal, a clock that has come round again does not bring it back.
    now += 0xFFFFFFFFu - 5000;
    EXPECT_FALSE(throttle.IsRefused(Address));
}

// Only addresses with failures take room, at most the capacity; a full table forgets the one
// seen longest ago, and a refused address that keeps trying stays.
TEST(AuthThrottleTest, TableIsBoundedAndForgetsTheLeastRecentlySeen)
{
    now = 0;
    AuthThrottle throttle(TestClock, 3);
    EXPECT_EQ(throttle.Judge("10.0.0.9", true), AuthThrottle::Admitted);
    EXPECT_EQ(throttle.EntryCount(), 0);
    for (int i = 0; i < 5; ++i)
        throttle.Judge("10.0.0.1", false);
    throttle.Judge("10.0.0.2", false);
    throttle.Judge("10.0.0.3", false);
    EXPECT_EQ(throttle.EntryCount(), 3);
    // The refused address tries again: now 10.0.0.2 is the one seen longest ago.
    EXPECT_TRUE(throttle.IsRefused("10.0.0.1"));
    throttle.Judge("10.0.0.4", false);
    EXPECT_EQ(throttle.EntryCount(), 3);
    EXPECT_EQ(throttle.Failures("10.0.0.2"), 0u);
    EXPECT_EQ(throttle.Failures("10.0.0.3"), 1u);
    EXPECT_EQ(throttle.Failures("10.0.0.4"), 1u);
    EXPECT_TRUE(throttle.IsRefused("10.0.0.1"));
    // A success frees its entry.
    now += 10000;
    EXPECT_EQ(throttle.Judge("10.0.0.1", true), AuthThrottle::Admitted);
    EXPECT_EQ(throttle.EntryCount(), 2);

    // The full-size table: many addresses, never more than its capacity.
    AuthThrottle large(TestClock);
    for (int i = 0; i < 3 * AuthThrottle::MaxCapacity; ++i)
        large.Judge(("10.1." + std::to_string(i / 250) + "." + std::to_string(i % 250)).c_str(),
                    false);
    EXPECT_EQ(large.EntryCount(), static_cast<int32>(AuthThrottle::MaxCapacity));
    EXPECT_EQ(large.Failures("10.1.0.0"), 0u);
    EXPECT_EQ(large.Failures("10.1.3.17"), 1u);
}

// Room is made by dropping addresses that are not refused: a guesser cannot clear its own
// refusal by failing once from as many other addresses as the table holds.
TEST(AuthThrottleTest, RefusedAddressKeepsItsEntryWhenTheTableFillsUp)
{
    now = 0;
    AuthThrottle throttle(TestClock);
    // Seven wrong answers: five counted, the last two refused unjudged.
    for (int i = 0; i < 7; ++i)
        throttle.Judge(Address, false);
    for (int i = 0; i < AuthThrottle::MaxCapacity; ++i) {
        now += 1;
        EXPECT_EQ(throttle.Judge(("10.2.0." + std::to_string(i)).c_str(), false),
                  AuthThrottle::Failed);
    }
    EXPECT_EQ(throttle.EntryCount(), static_cast<int32>(AuthThrottle::MaxCapacity));
    EXPECT_EQ(throttle.Failures(Address), static_cast<uint32>(AuthThrottle::FailuresBeforeRefusal));
    EXPECT_TRUE(throttle.IsRefused(Address));
    EXPECT_EQ(throttle.Judge(Address, true), AuthThrottle::Refused);
    // The others went in least recently seen order: the first of them is gone, the last stays.
    EXPECT_EQ(throttle.Failures("10.2.0.0"), 0u);
    EXPECT_EQ(throttle.Failures("10.2.0.255"), 1u);
    EXPECT_FALSE(throttle.IsFullOfRefusals());
}

// When every entry is refused, a new address's failure is not recorded, and the table says so
// until a refusal runs out and its entry may be reused.
TEST(AuthThrottleTest, TableFullOfRefusalsLeavesNewAddressesUntracked)
{
    now = 0;
    AuthThrottle throttle(TestClock, 2);
    for (int i = 0; i < AuthThrottle::FailuresBeforeRefusal; ++i) {
        throttle.Judge("10.3.0.1", false);
        throttle.Judge("10.3.0.2", false);
    }
    EXPECT_TRUE(throttle.IsFullOfRefusals());
    AuthThrottle::Refusal refusal;
    EXPECT_EQ(throttle.Judge("10.3.0.3", false, &refusal), AuthThrottle::Untracked);
    EXPECT_EQ(refusal.remainingMs, 0u);
    EXPECT_EQ(throttle.Failures("10.3.0.3"), 0u);
    EXPECT_EQ(throttle.Judge("10.3.0.3", true), AuthThrottle::Admitted);
    EXPECT_TRUE(throttle.IsRefused("10.3.0.1"));
    EXPECT_TRUE(throttle.IsRefused("10.3.0.2"));

    now += AuthThrottle::FirstRefusalMs;
    EXPECT_FALSE(throttle.IsFullOfRefusals());
    EXPECT_EQ(throttle.Judge("10.3.0.3", false), AuthThrottle::Failed);
    EXPECT_EQ(throttle.Failures("10.3.0.3"), 1u);
    EXPECT_EQ(throttle.EntryCount(), 2);
}

// Responses that arrive at once from one address get no more judgements than ones that come
// one after the other.
TEST(AuthThrottleTest, ParallelGuessesGetFiveJudgements)
{
    now = 0;
    AuthThrottle throttle(TestClock);
    const int threadCount = 32;
    std::atomic<int> ready{0};
    std::atomic<int> failed{0};
    std::atomic<int> refused{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&] {
            ++ready;
            while (ready.load() < threadCount) {
                std::this_thread::yield();
            }
            for (int i = 0; i < 4; ++i) {
                AuthThrottle::Verdict v = throttle.Judge(Address, false);
                (v == AuthThrottle::Failed ? failed : refused)++;
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(failed.load(), 5);
    EXPECT_EQ(refused.load(), threadCount * 4 - 5);
    EXPECT_EQ(throttle.Failures(Address), 5u);
}

// An address that keeps coming while refused is logged at its 1st, 2nd, 4th, 8th ... refused
// attempt, and the count starts again with the next refusal.
TEST(AuthThrottleTest, RefusedAttemptsAreCountedForTheLog)
{
    now = 0;
    AuthThrottle throttle(TestClock);
    for (int i = 0; i < 5; ++i)
        throttle.Judge(Address, false);
    std::vector<uint32> logged;
    AuthThrottle::Refusal refusal{};
    for (int i = 0; i < 40; ++i) {
        if (i % 2 == 0) {
            ASSERT_TRUE(throttle.IsRefused(Address, &refusal));
        } else {
            ASSERT_EQ(throttle.Judge(Address, true, &refusal), AuthThrottle::Refused);
        }
        EXPECT_EQ(refusal.refused, static_cast<uint32>(i + 1));
        EXPECT_EQ(refusal.failures, 5u);
        if (AuthThrottle::WorthLogging(refusal))
            logged.push_back(refusal.refused);
    }
    EXPECT_EQ(logged, (std::vector<uint32>{1, 2, 4, 8, 16, 32}));
    now += 10000;
    EXPECT_EQ(throttle.Judge(Address, false, &refusal), AuthThrottle::Failed);
    EXPECT_EQ(refusal.refused, 0u);
    EXPECT_FALSE(AuthThrottle::WorthLogging(refusal));
    ASSERT_TRUE(throttle.IsRefused(Address, &refusal));
    EXPECT_EQ(refusal.refused, 1u);
    EXPECT_EQ(refusal.remainingMs, 20000u);
}

TEST(AuthThrottleTest, AddressTextIsPrintableAndBounded)
{
    char address[AuthThrottle::AddressSize];
    AuthThrottle::AddressFromText(L"127.0.0.1", address);
    EXPECT_STREQ(address, "127.0.0.1");
    AuthThrottle::AddressFromText(L"255.255.255.255XYZ", address);
    EXPECT_STREQ(address, "255.255.255.255");
    AuthThrottle::AddressFromText(L"1 2\x00e4\n", address);
    EXPECT_STREQ(address, "1?2??");
    AuthThrottle::AddressFromText(L"", address);
    EXPECT_STREQ(address, "");
}
