#include "net/OutgoingConnection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "net/TcpSocket.h"
#include "platform/AtomicFlag.h"
#include "support/LoopbackPair.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

bool Loopback(const char*, uint32* address)
{
    *address = 0x7F000001u;
    return true;
}

bool NoSuchHost(const char*, uint32*)
{
    return false;
}

// Hangs as a resolver whose name server never answers, until the test ends it.
std::mutex hangMutex;
std::condition_variable hangReleased;
bool hangLetGo = false;
int hangEntered = 0;
int hangReturned = 0;

bool Hangs(const char*, uint32* address)
{
    std::unique_lock<std::mutex> hold(hangMutex);
    ++hangEntered;
    hangReleased.wait_for(hold, std::chrono::seconds(30), [] { return hangLetGo; });
    *address = 0x7F000001u;
    ++hangReturned;
    hangReleased.notify_all();
    return true;
}

// Lets the abandoned lookups end while the test still runs.
void ReleaseHungLookups()
{
    std::unique_lock<std::mutex> hold(hangMutex);
    hangLetGo = true;
    hangReleased.notify_all();
    hangReleased.wait_for(hold, std::chrono::seconds(5), [] { return hangReturned == hangEntered; });
    hold.unlock();
    std::this_thread::sleep_for(milliseconds(100));
}

enum class Target { Listening, NobodyListening };

struct ConnectCase {
    const char* name;
    const char* host;
    Target target;
    NameResolver resolver;
    uint32 lookupDeadlineMs;
    int stopAfterMs;  // < 0: never
    OutgoingFailure failure;
};

class ConnectToViewerTest : public ::testing::TestWithParam<ConnectCase> {
protected:
    void SetUp() override
    {
        testsupport::EnsureSocketLibrary();
        std::lock_guard<std::mutex> hold(hangMutex);
        hangLetGo = false;
    }
    void TearDown() override { ReleaseHungLookups(); }
};

TEST_P(ConnectToViewerTest, ResolvesWithinItsDeadlineThenConnects)
{
    const ConnectCase& c = GetParam();
    TcpSocket listener;
    ASSERT_TRUE(listener.Listen(0));
    ViewerAddress address;
    std::strcpy(address.host, c.host);
    address.port = static_cast<uint16>(listener.LocalPort());
    if (c.target == Target::NobodyListening) {
        // A port that was free a moment ago.
        TcpSocket closed;
        ASSERT_TRUE(closed.Listen(0));
        address.port = static_cast<uint16>(closed.LocalPort());
    }

    AtomicFlag stop(false);
    std::thread stopper([&] {
        if (c.stopAfterMs >= 0) {
            std::this_thread::sleep_for(milliseconds(c.stopAfterMs));
            stop.Set(true);
        }
    });
    OutgoingFailure failure = OutgoingTimedOut;
    const auto start = Clock::now();
    std::unique_ptr<TcpSocket> socket(
        ConnectToViewer(address, 5000, &stop, &failure, c.resolver, c.lookupDeadlineMs));
    const long long elapsed =
        std::chrono::duration_cast<milliseconds>(Clock::now() - start).count();
    stopper.join();

    EXPECT_EQ(failure, c.failure) << OutgoingFailureText(failure);
    EXPECT_EQ(socket != nullptr, c.failure == OutgoingNoFailure);
    // Neither a lookup nor a connect held the caller past the deadline it was given.
    EXPECT_LT(elapsed, 4000);
    if (socket) {
        EXPECT_EQ(std::wstring(socket->PeerAddressText().text), L"127.0.0.1");
        ASSERT_EQ(SocketWaitReadable(listener.Handle(), 2000), 1);
        std::unique_ptr<TcpSocket> accepted(listener.Accept());
        ASSERT_NE(accepted, nullptr);
        ASSERT_TRUE(socket->SendAll("ok", 2));
        uint8 reply[2] = {};
        ASSERT_EQ(SocketWaitReadable(accepted->Handle(), 2000), 1);
        EXPECT_EQ(accepted->Receive(reply, 2), 2);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectToViewerTest,
    ::testing::Values(
        ConnectCase{"DottedAddressNeedsNoResolver", "127.0.0.1", Target::Listening, NoSuchHost,
                    NameLookupDeadlineMs, -1, OutgoingNoFailure},
        ConnectCase{"ResolvedName", "viewer.example", Target::Listening, Loopback,
                    NameLookupDeadlineMs, -1, OutgoingNoFailure},
        ConnectCase{"UnknownName", "nowhere.example", Target::Listening, NoSuchHost,
                    NameLookupDeadlineMs, -1, OutgoingUnresolved},
        ConnectCase{"HungLookupCountsAsUnresolvedAtItsDeadline", "stuck.example",
                    Target::Listening, Hangs, 300, -1, OutgoingUnresolved},
        ConnectCase{"StopEndsAHungLookup", "stuck.example", Target::Listening, Hangs,
                    NameLookupDeadlineMs, 200, OutgoingStopped},
        ConnectCase{"NobodyListening", "127.0.0.1", Target::NobodyListening, NoSuchHost,
                    NameLookupDeadlineMs, -1, OutgoingRefused}),
    [](const ::testing::TestParamInfo<ConnectCase>& info) { return std::string(info.param.name); });

}  // namespace
