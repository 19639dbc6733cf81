// One wait on many sockets, and the waker that lets another thread end such a wait.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/TcpSocket.h"
#include "platform/Socket.h"
#include "support/LoopbackPair.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// What a ready socket can be.
enum class Event { Nothing, Bytes, PeerClosed, CallerWaiting };

struct WaitCase {
    const char* name;
    std::vector<Event> events;  // one socket each
};

// The sockets of one case: connection ends whose peers do what the case says, or a listening
// socket with a caller in its backlog.
class WaitAnyTest : public ::testing::TestWithParam<WaitCase> {
protected:
    SocketHandle Make(Event event)
    {
        if (event == Event::CallerWaiting) {
            auto listener = std::make_unique<TcpSocket>();
            if (!listener->Listen(0)) {
                return SocketNone;
            }
            SocketHandle caller = SocketCreateStream();
            callers.push_back(caller);
            if (!SocketConnect(caller, 0x7F000001u, static_cast<uint16>(listener->LocalPort()))) {
                return SocketNone;
            }
            listeners.push_back(std::move(listener));
            return listeners.back()->Handle();
        }
        pairs.push_back(testsupport::MakeLoopbackPair());
        testsupport::LoopbackPair& pair = pairs.back();
        if (!pair.server) {
            return SocketNone;
        }
        if (event == Event::Bytes) {
            pair.client->SendAll("x", 1);
        } else if (event == Event::PeerClosed) {
            pair.client.reset();
        }
        return pair.server->Handle();
    }

    void TearDown() override
    {
        for (SocketHandle caller : callers) {
            SocketClose(caller);
        }
    }

    std::vector<testsupport::LoopbackPair> pairs;
    std::vector<std::unique_ptr<TcpSocket>> listeners;
    std::vector<SocketHandle> callers;
};

TEST_P(WaitAnyTest, ReportsExactlyTheReadySockets)
{
    const WaitCase& c = GetParam();
    std::vector<SocketHandle> sockets;
    std::vector<uint8> expected;
    int32 expectedCount = 0;
    for (Event event : c.events) {
        sockets.push_back(Make(event));
        ASSERT_NE(sockets.back(), SocketNone);
        expected.push_back(event == Event::Nothing ? 0 : 1);
        expectedCount += expected.back();
    }
    // What was sent may come in one socket after another: wait until all are seen.
    std::vector<uint8> readable(sockets.size(), 7);
    int32 ready = -2;
    const auto start = Clock::now();
    do {
        ready = SocketWaitAnyReadable(sockets.data(), static_cast<uint32>(sockets.size()),
                                      expectedCount == 0 ? 100 : 1000, readable.data());
    } while (ready >= 0 && ready < expectedCount && Clock::now() - start < milliseconds(3000));
    EXPECT_EQ(ready, expectedCount);
    EXPECT_EQ(readable, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WaitAnyTest,
    ::testing::Values(
        WaitCase{"NoneReadyTimesOut", {Event::Nothing, Event::Nothing, Event::Nothing}},
        WaitCase{"OneOfMany", {Event::Nothing, Event::Nothing, Event::Bytes, Event::Nothing}},
        WaitCase{"SeveralApart", {Event::Bytes, Event::Nothing, Event::Bytes, Event::Nothing}},
        WaitCase{"AllReady", {Event::Bytes, Event::Bytes, Event::Bytes}},
        WaitCase{"AClosedPeerCountsAsReadable", {Event::Nothing, Event::PeerClosed}},
        WaitCase{"AListenerWithACaller", {Event::CallerWaiting, Event::Nothing, Event::Bytes}}),
    [](const ::testing::TestParamInfo<WaitCase>& info) { return std::string(info.param.name); });

TEST(SocketWaitAnyTest, LeavesOutNoSocketEntriesAndRefusesTooMany)
{
    testsupport::LoopbackPair pair = testsupport::MakeLoopbackPair();
    ASSERT_TRUE(pair.server && pair.client);
    ASSERT_TRUE(pair.client->SendAll("x", 1));
    SocketHandle sockets[3] = {SocketNone, pair.server->Handle(), SocketNone};
    uint8 readable[3] = {7, 7, 7};
    EXPECT_EQ(SocketWaitAnyReadable(sockets, 3, 2000, readable), 1);
    EXPECT_EQ(readable[0], 0);
    EXPECT_EQ(readable[1], 1);
    EXPECT_EQ(readable[2], 0);

    // Nothing to wait on and no limit would never end.
    SocketHandle none[1] = {SocketNone};
    EXPECT_LT(SocketWaitAnyReadable(none, 1, -1, readable), 0);

    // A handle closed under the wait's feet fails it, on both platforms alike.
    SocketHandle closed = SocketCreateStream();
    ASSERT_NE(closed, SocketNone);
    SocketClose(closed);
    SocketHandle withClosed[2] = {pair.server->Handle(), closed};
    EXPECT_LT(SocketWaitAnyReadable(withClosed, 2, 100, readable), 0);

    std::vector<SocketHandle> tooMany(SocketWaitAnyMax + 1, pair.server->Handle());
    std::vector<uint8> flags(tooMany.size());
    EXPECT_LT(SocketWaitAnyReadable(tooMany.data(), static_cast<uint32>(tooMany.size()), 0,
                                    flags.data()),
              0);
}

TEST(SocketWaitAnyTest, WaitsOnAsManySocketsAsItPromises)
{
    // The limit in distinct sockets (both ends of each connection), with the one ready socket
    // last: a wait that stopped short of the end of the list, or a set too small for it, would
    // not see it.
    std::vector<testsupport::LoopbackPair> pairs(SocketWaitAnyMax / 2);
    std::vector<SocketHandle> sockets;
    for (auto& pair : pairs) {
        pair = testsupport::MakeLoopbackPair();
        ASSERT_TRUE(pair.server);
        sockets.push_back(pair.server->Handle());
        sockets.push_back(pair.client->Handle());
    }
    ASSERT_EQ(sockets.size(), SocketWaitAnyMax);
    ASSERT_TRUE(pairs.back().server->SendAll("x", 1));
    std::vector<uint8> readable(sockets.size(), 7);
    EXPECT_EQ(SocketWaitAnyReadable(sockets.data(), static_cast<uint32>(sockets.size()), 2000,
                                    readable.data()),
              1);
    std::vector<uint8> expected(sockets.size(), 0);
    expected.back() = 1;
    EXPECT_EQ(readable, expected);
}

TEST(SocketWakerTest, WakesAWaitInAnotherThread)
{
    testsupport::EnsureSocketLibrary();
    testsupport::LoopbackPair pair = testsupport::MakeLoopbackPair();
    ASSERT_TRUE(pair.server && pair.client);
    SocketHandle waker = SocketCreateWaker();
    ASSERT_NE(waker, SocketNone);

    SocketHandle sockets[2] = {pair.server->Handle(), waker};
    uint8 readable[2] = {7, 7};
    int32 ready = -2;
    std::thread waiter([&] { ready = SocketWaitAnyReadable(sockets, 2, 10000, readable); });
    std::this_thread::sleep_for(milliseconds(100));
    SocketWake(waker);
    waiter.join();
    // A time-out would give 0: the wake ended the wait.
    EXPECT_EQ(ready, 1);
    EXPECT_EQ(readable[0], 0);
    EXPECT_EQ(readable[1], 1);
    SocketClose(waker);
}

TEST(SocketWakerTest, IsQuietAfterDrainingAndWakesAgain)
{
    testsupport::EnsureSocketLibrary();
    SocketHandle waker = SocketCreateWaker();
    ASSERT_NE(waker, SocketNone);
    uint8 readable[1] = {7};
    EXPECT_EQ(SocketWaitAnyReadable(&waker, 1, 0, readable), 0) << "a new waker is quiet";

    // However often it was woken, one drain quiets it.
    for (int i = 0; i < 5; ++i) {
        SocketWake(waker);
    }
    EXPECT_EQ(SocketWaitAnyReadable(&waker, 1, 1000, readable), 1);
    SocketDrainWaker(waker);
    EXPECT_EQ(SocketWaitAnyReadable(&waker, 1, 100, readable), 0);
    EXPECT_EQ(readable[0], 0);
    // Draining a quiet waker does not wait.
    SocketDrainWaker(waker);

    SocketWake(waker);
    EXPECT_EQ(SocketWaitAnyReadable(&waker, 1, 1000, readable), 1);
    EXPECT_EQ(readable[0], 1);
    SocketClose(waker);
}

}  // namespace
