#include "net/NameLookup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/AtomicFlag.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

long long MsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<milliseconds>(Clock::now() - start).count();
}

// Resolvers are plain functions: what they share with a test lives here.
std::atomic<int> resolverCalls{0};

bool Unreachable(const char*, uint32*)
{
    ++resolverCalls;
    return false;
}

bool AnswersTenZeroZeroSeven(const char*, uint32* address)
{
    ++resolverCalls;
    *address = 0x0A000007u;
    return true;
}

bool AnswersNoSuchHost(const char*, uint32*)
{
    ++resolverCalls;
    return false;
}

// A resolver that hangs until the test lets it go, as one waiting for a name server that never
// answers. It records the name it was given as it sees it once let go.
class Hang {
public:
    static bool Resolve(const char* host, uint32* address)
    {
        std::unique_lock<std::mutex> hold(mutex);
        ++entered;
        released.notify_all();
        // Bounded all the same, so that a failed test cannot leave it hanging for ever.
        released.wait_for(hold, std::chrono::seconds(30), [] { return letGo; });
        seenNames.push_back(host);
        *address = 0x01020304u;
        ++returned;
        released.notify_all();
        return true;
    }

    static void Reset()
    {
        std::lock_guard<std::mutex> hold(mutex);
        letGo = false;
        entered = 0;
        returned = 0;
        seenNames.clear();
    }

    // Lets every hung lookup go on and waits (bounded) until the expected number of them has
    // come and returned, then a little longer, so that each abandoned thread frees its record
    // while the test still runs.
    static std::vector<std::string> Release(int expected)
    {
        std::unique_lock<std::mutex> hold(mutex);
        letGo = true;
        released.notify_all();
        released.wait_for(hold, std::chrono::seconds(5),
                          [expected] { return returned >= expected && returned == entered; });
        std::vector<std::string> names = seenNames;
        hold.unlock();
        std::this_thread::sleep_for(milliseconds(100));
        return names;
    }

    static int Entered()
    {
        std::lock_guard<std::mutex> hold(mutex);
        return entered;
    }

private:
    static std::mutex mutex;
    static std::condition_variable released;
    static bool letGo;
    static int entered;
    static int returned;
    static std::vector<std::string> seenNames;
};

std::mutex Hang::mutex;
std::condition_variable Hang::released;
bool Hang::letGo = false;
int Hang::entered = 0;
int Hang::returned = 0;
std::vector<std::string> Hang::seenNames;

struct DottedCase {
    const char* text;
    bool dotted;
    uint32 address;
};

class ParseDottedAddressTest : public ::testing::TestWithParam<DottedCase> {};

TEST_P(ParseDottedAddressTest, ReadsPlainDottedTextOnly)
{
    const DottedCase& c = GetParam();
    uint32 address = 0xDEADBEEFu;
    EXPECT_EQ(ParseDottedAddress(c.text, &address), c.dotted);
    EXPECT_EQ(address, c.dotted ? c.address : 0xDEADBEEFu);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseDottedAddressTest,
    ::testing::Values(DottedCase{"127.0.0.1", true, 0x7F000001u},
                      DottedCase{"0.0.0.0", true, 0},
                      DottedCase{"255.255.255.255", true, 0xFFFFFFFFu},
                      DottedCase{"192.168.10.200", true, 0xC0A80AC8u},
                      DottedCase{"", false, 0},
                      DottedCase{"localhost", false, 0},
                      DottedCase{"1.2.3", false, 0},
                      DottedCase{"1.2.3.4.5", false, 0},
                      DottedCase{"256.1.1.1", false, 0},
                      DottedCase{"1.2.3.1000", false, 0},
                      // Read as octal by some resolvers: left to them.
                      DottedCase{"010.0.0.1", false, 0},
                      DottedCase{"1..2.3", false, 0},
                      DottedCase{"1.2.3.", false, 0},
                      DottedCase{".1.2.3", false, 0},
                      DottedCase{"1.2.3.4 ", false, 0},
                      DottedCase{"-1.2.3.4", false, 0},
                      DottedCase{"1.2.3.4x", false, 0},
                      DottedCase{"10.0.0.1.example", false, 0}));

TEST(NameLookupTest, DottedAddressResolvesAtOnceWithoutTheResolver)
{
    resolverCalls = 0;
    uint32 address = 0;
    // A resolver that hangs would show any call as a wait for the deadline.
    Hang::Reset();
    const auto start = Clock::now();
    EXPECT_EQ(LookUpName("192.168.1.20", 5000, nullptr, &address, Hang::Resolve), NameFound);
    EXPECT_LT(MsSince(start), 2000);
    EXPECT_EQ(address, 0xC0A80114u);
    EXPECT_EQ(Hang::Entered(), 0);
    EXPECT_EQ(LookUpName("10.0.0.9", 5000, nullptr, &address, Unreachable), NameFound);
    EXPECT_EQ(address, 0x0A000009u);
    EXPECT_EQ(resolverCalls.load(), 0);
}

struct AnswerCase {
    const char* name;
    const char* host;
    NameResolver resolver;
    NameLookupResult result;
    int calls;
};

class NameLookupAnswerTest : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(NameLookupAnswerTest, GivesTheResolversAnswer)
{
    const AnswerCase& c = GetParam();
    resolverCalls = 0;
    uint32 address = 0xDEADBEEFu;
    EXPECT_EQ(LookUpName(c.host, 5000, nullptr, &address, c.resolver), c.result);
    EXPECT_EQ(resolverCalls.load(), c.calls);
    EXPECT_EQ(address, c.result == NameFound ? 0x0A000007u : 0xDEADBEEFu);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NameLookupAnswerTest,
    ::testing::Values(
        AnswerCase{"Found", "viewer.example", AnswersTenZeroZeroSeven, NameFound, 1},
        AnswerCase{"NoSuchHost", "nowhere.example", AnswersNoSuchHost, NameNotFound, 1},
        AnswerCase{"EmptyName", "", AnswersTenZeroZeroSeven, NameNotFound, 0},
        AnswerCase{"NameTooLong", "a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a."
                                  "a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a."
                                  "a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a."
                                  "a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.",
                   AnswersTenZeroZeroSeven, NameNotFound, 0}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

TEST(NameLookupTest, AHungResolverIsAbandonedAtTheDeadlineAndEndsAloneLater)
{
    Hang::Reset();
    // The caller's text is freed as soon as the lookup returns: the abandoned thread must
    // have its own copy (the sanitizers see any use of this one).
    const std::string names[3] = {"hung-1.example", "hung-2.example", "hung-3.example"};
    for (const std::string& name : names) {
        auto host = std::make_unique<char[]>(name.size() + 1);
        name.copy(host.get(), name.size());
        host[name.size()] = '\0';
        uint32 address = 0xDEADBEEFu;
        const auto start = Clock::now();
        EXPECT_EQ(LookUpName(host.get(), 300, nullptr, &address, Hang::Resolve),
                  NameLookupTimedOut);
        const long long elapsed = MsSince(start);
        EXPECT_GE(elapsed, 280);
        EXPECT_LT(elapsed, 5000) << "the wait did not end at its deadline";
        EXPECT_EQ(address, 0xDEADBEEFu);
        std::fill(host.get(), host.get() + name.size(), 'X');
    }
    EXPECT_EQ(Hang::Entered(), 3);
    std::vector<std::string> seen = Hang::Release(3);
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, std::vector<std::string>(std::begin(names), std::end(names)));
}

struct StopCase {
    const char* name;
    int stopAfterMs;  // < 0: set before the lookup starts
};

class NameLookupStopTest : public ::testing::TestWithParam<StopCase> {};

TEST_P(NameLookupStopTest, EndsTheWaitLongBeforeTheDeadline)
{
    Hang::Reset();
    AtomicFlag stop(GetParam().stopAfterMs < 0);
    std::thread stopper([&] {
        if (GetParam().stopAfterMs >= 0) {
            std::this_thread::sleep_for(milliseconds(GetParam().stopAfterMs));
            stop.Set(true);
        }
    });
    uint32 address = 0xDEADBEEFu;
    const auto start = Clock::now();
    const NameLookupResult result = LookUpName("stuck.example", 60000, &stop, &address,
                                               Hang::Resolve);
    const long long elapsed = MsSince(start);
    stopper.join();
    EXPECT_EQ(result, NameLookupStopped);
    EXPECT_GE(elapsed, GetParam().stopAfterMs < 0 ? 0 : GetParam().stopAfterMs - 20);
    EXPECT_LT(elapsed, 5000);
    EXPECT_EQ(address, 0xDEADBEEFu);
    // A lookup stopped before it began starts no thread.
    const int started = GetParam().stopAfterMs < 0 ? 0 : 1;
    EXPECT_EQ(Hang::Release(started).size(), static_cast<size_t>(started));
}

INSTANTIATE_TEST_SUITE_P(Cases, NameLookupStopTest,
                         ::testing::Values(StopCase{"SetBefore", -1}, StopCase{"SetWhileWaiting", 200}),
                         [](const ::testing::TestParamInfo<StopCase>& info) {
                             return std::string(info.param.name);
                         });

// Answers after a delay that the test varies around the deadline.
std::atomic<int> answerDelayMs{0};

bool AnswersLate(const char*, uint32* address)
{
    std::this_thread::sleep_for(milliseconds(answerDelayMs.load()));
    *address = 0x0A000007u;
    return true;
}

TEST(NameLookupTest, AnAnswerRightAtTheDeadlineIsEitherTakenOrLeftBehindCleanly)
{
    // Either the waiter or the thread lets go last; both must free the record once.
    for (int round = 0; round < 40; ++round) {
        answerDelayMs = round % 5;
        uint32 address = 0xDEADBEEFu;
        const NameLookupResult result = LookUpName("edge.example", 2, nullptr, &address,
                                                   AnswersLate);
        ASSERT_TRUE(result == NameFound || result == NameLookupTimedOut) << result;
        EXPECT_EQ(address, result == NameFound ? 0x0A000007u : 0xDEADBEEFu);
    }
    // The last abandoned threads end before the test does.
    std::this_thread::sleep_for(milliseconds(100));
}

}  // namespace
