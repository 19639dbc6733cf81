#include "net/TcpSocket.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/BlockingReads.h"
#include "platform/Clock.h"
#include "platform/Socket.h"
#include "support/LoopbackPair.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

long long MsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<milliseconds>(Clock::now() - start).count();
}

std::wstring Text(const AddressText& address)
{
    return std::wstring(address.text);
}

// What Receive gives once something has happened on the socket: waits for readability in
// short slices and calls Receive until it gives bytes or ends, for at most limitMs.
int32 ReceiveWhenReadable(TcpSocket* socket, uint8* buffer, int32 capacity, int limitMs)
{
    const auto start = Clock::now();
    for (;;) {
        const int32 got = socket->Receive(buffer, capacity);
        if (got != 0 || MsSince(start) >= limitMs) {
            return got;
        }
        SocketWaitReadable(socket->Handle(), 50);
    }
}

// Bytes received until the stream ends or nothing more comes for idleMs.
std::string ReceiveUntilQuiet(TcpSocket* socket, int idleMs, bool* ended)
{
    std::string received;
    *ended = false;
    uint8 buffer[256];
    for (int reads = 0; reads < 10000; ++reads) {
        const int32 got = ReceiveWhenReadable(socket, buffer, sizeof(buffer), idleMs);
        if (got < 0) {
            *ended = true;
            break;
        }
        if (got == 0) {
            break;
        }
        received.append(reinterpret_cast<char*>(buffer), static_cast<size_t>(got));
    }
    return received;
}

// True once count bytes are waiting at socket, within about a second.
bool WaitUntilPending(TcpSocket* socket, uint32 count)
{
    for (int i = 0; i < 100; ++i) {
        uint32 waiting = 0;
        if (SocketPendingBytes(socket->Handle(), &waiting) && waiting >= count) {
            return true;
        }
        SleepMs(10);
    }
    return false;
}

class TcpSocketTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        pair = testsupport::MakeLoopbackPair();
        ASSERT_TRUE(pair.server && pair.client);
    }

    void Send(const std::string& bytes)
    {
        ASSERT_TRUE(pair.client->SendAll(bytes.data(), static_cast<int32>(bytes.size())));
    }

    testsupport::LoopbackPair pair;
};

TEST_F(TcpSocketTest, AcceptedSocketStartsCleanAndKnowsItsPeer)
{
    EXPECT_EQ(pair.server->LastError(), NoError);
    EXPECT_NE(pair.server->Handle(), SocketNone);
    EXPECT_TRUE(pair.server->Ready());
    EXPECT_FALSE(pair.server->HasBuffered());
    EXPECT_EQ(Text(pair.server->PeerAddressText()), L"127.0.0.1");
    EXPECT_EQ(Text(pair.client->PeerAddressText()), L"127.0.0.1");
}

TEST_F(TcpSocketTest, ConnectionOptionsAreTakenByThePlatform)
{
    // The socket sets them without looking at the result; a call the platform refuses would
    // go unnoticed there.
    for (TcpSocket* end : {pair.server.get(), pair.client.get()}) {
        EXPECT_TRUE(SocketSetKeepAliveTimes(end->Handle(), TcpSocket::KeepAliveIdleMs,
                                            TcpSocket::KeepAliveIntervalMs));
        EXPECT_TRUE(SocketSetSendBufferSize(end->Handle(), TcpSocket::SendBufferBytes));
        EXPECT_TRUE(SocketSetNoDelay(end->Handle()));
    }
}

TEST_F(TcpSocketTest, ReceiveGivesNothingUntilBytesArriveThenWhatArrived)
{
    uint8 buffer[16];
    EXPECT_EQ(pair.server->Receive(buffer, sizeof(buffer)), 0);
    EXPECT_EQ(pair.server->LastError(), NoError) << "nothing yet is no failure";

    Send("abcd");
    ASSERT_TRUE(WaitUntilPending(pair.server.get(), 4));
    ASSERT_EQ(pair.server->Receive(buffer, sizeof(buffer)), 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 4), "abcd");
    EXPECT_EQ(pair.server->Receive(buffer, sizeof(buffer)), 0);
    EXPECT_EQ(pair.server->LastError(), NoError);
}

TEST_F(TcpSocketTest, ReceiveTakesAtMostItsCapacityAndLeavesTheRestQueued)
{
    Send("0123456789");
    ASSERT_TRUE(WaitUntilPending(pair.server.get(), 10));
    uint8 buffer[16] = {};
    ASSERT_EQ(pair.server->Receive(buffer, 4), 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 4), "0123");
    EXPECT_EQ(pair.server->Receive(buffer, 0), 0) << "a zero capacity takes nothing";
    ASSERT_EQ(pair.server->Receive(buffer, sizeof(buffer)), 6);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 6), "456789");
}

struct ClosedPeerCase {
    const char* name;
    const char* sentBeforeClosing;
};

class ClosedPeerTest : public TcpSocketTest, public ::testing::WithParamInterface<ClosedPeerCase> {};

TEST_P(ClosedPeerTest, GivesWhatWasSentThenEndsAsAReceiveFailure)
{
    const ClosedPeerCase& c = GetParam();
    Send(c.sentBeforeClosing);
    pair.client.reset();
    bool ended = false;
    EXPECT_EQ(ReceiveUntilQuiet(pair.server.get(), 2000, &ended), c.sentBeforeClosing);
    EXPECT_TRUE(ended) << "the close was not seen";
    EXPECT_EQ(pair.server->LastError(), ReceiveFailed);
    // And it stays ended.
    uint8 buffer[4];
    EXPECT_EQ(pair.server->Receive(buffer, sizeof(buffer)), -1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClosedPeerTest,
    ::testing::Values(ClosedPeerCase{"NothingSent", ""}, ClosedPeerCase{"BytesSentFirst", "abcd"}),
    [](const ::testing::TestParamInfo<ClosedPeerCase>& info) { return std::string(info.param.name); });

// A peer that takes nothing: how long SendAll goes on trying depends on the stall limit.
struct StallCase {
    const char* name;
    uint32 limitMs;
    long long atLeastMs;
};

class StallTest : public TcpSocketTest, public ::testing::WithParamInterface<StallCase> {};

TEST_P(StallTest, SendToAPeerThatDoesNotReadFailsAfterTheStallLimit)
{
    const StallCase& c = GetParam();
    pair.server->SetSendStallLimitMs(c.limitMs);
    // Far more than the loopback connection buffers.
    std::vector<char> data(48 * 1024 * 1024, 'x');
    const auto start = Clock::now();
    EXPECT_FALSE(pair.server->SendAll(data.data(), static_cast<int32>(data.size())));
    const long long elapsed = MsSince(start);
    EXPECT_EQ(pair.server->LastError(), SendStalled);
    EXPECT_GE(elapsed, c.atLeastMs);
    // Well inside the default limit: the limit set is the one that counts.
    EXPECT_LT(elapsed, 5000);
}

INSTANTIATE_TEST_SUITE_P(Cases, StallTest,
                         ::testing::Values(StallCase{"ShortLimit", 300, 280},
                                           StallCase{"NoWaitAtAll", 0, 0}),
                         [](const ::testing::TestParamInfo<StallCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(TcpSocketTest, DefaultStallLimitAndANoWaitSendThatFits)
{
    EXPECT_EQ(TcpSocket::SendStallLimitMs, 20000u);
    // A limit of 0 fails only what the network cannot take at once.
    pair.server->SetSendStallLimitMs(0);
    ASSERT_TRUE(pair.server->SendAll("hello", 5)) << "error " << pair.server->LastError();
    bool ended = false;
    EXPECT_EQ(ReceiveUntilQuiet(pair.client.get(), 300, &ended), "hello");
}

TEST_F(TcpSocketTest, AReaderThatKeepsTakingDataIsNeverStalled)
{
    pair.server->SetSendStallLimitMs(300);
    std::vector<char> data(8 * 1024 * 1024, 'y');
    std::thread reader([this, size = data.size()] {
        std::vector<char> chunk(1024 * 1024);
        size_t taken = 0;
        while (taken < size) {
            std::this_thread::sleep_for(milliseconds(150));
            int32 want = static_cast<int32>(std::min(chunk.size(), size - taken));
            int32 error = NoError;
            if (!BlockingReceive(pair.client.get(), chunk.data(), want, 5000, false, &error)) {
                return;
            }
            taken += static_cast<size_t>(want);
        }
    });
    const auto start = Clock::now();
    const bool sent = pair.server->SendAll(data.data(), static_cast<int32>(data.size()));
    const long long elapsed = MsSince(start);
    reader.join();
    EXPECT_TRUE(sent) << "error " << pair.server->LastError();
    // Longer in all than the limit: it counts from the last byte taken.
    EXPECT_GT(elapsed, 300);
}

TEST_F(TcpSocketTest, ShutdownFromAnotherThreadEndsAWaitingSendAndEverythingAfter)
{
    std::vector<char> data(48 * 1024 * 1024, 'z');
    Clock::time_point shutAt;
    std::thread stopper([&] {
        std::this_thread::sleep_for(milliseconds(300));
        shutAt = Clock::now();
        pair.server->Shutdown();
    });
    const bool sent = pair.server->SendAll(data.data(), static_cast<int32>(data.size()));
    const Clock::time_point ended = Clock::now();
    stopper.join();
    EXPECT_FALSE(sent);
    EXPECT_EQ(pair.server->LastError(), SendFailed);
    EXPECT_LT(std::chrono::duration_cast<milliseconds>(ended - shutAt).count(), 1000);
    uint8 buffer[1];
    EXPECT_EQ(pair.server->Receive(buffer, 1), -1);
    EXPECT_EQ(pair.server->LastError(), ReceiveFailed);
    EXPECT_FALSE(pair.server->SendAll("x", 1));
    EXPECT_EQ(pair.server->LastError(), SendFailed);
}

TEST_F(TcpSocketTest, LargeSendArrivesWholeInBothDirections)
{
    std::vector<unsigned char> data(3 * 1024 * 1024);
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<unsigned char>(i * 7 + i / 251);
    }
    std::vector<unsigned char> received(data.size());
    bool receivedOk = false;
    std::thread reader([&] {
        int32 error = NoError;
        receivedOk = BlockingReceive(pair.client.get(), received.data(),
                                     static_cast<int32>(received.size()), 5000, false, &error);
    });
    const bool sent = pair.server->SendAll(data.data(), static_cast<int32>(data.size()));
    reader.join();
    ASSERT_TRUE(sent) << "error " << pair.server->LastError();
    ASSERT_TRUE(receivedOk) << "error " << pair.client->LastError();
    EXPECT_TRUE(received == data);

    Send("back");
    char reply[4];
    int32 error = NoError;
    ASSERT_TRUE(BlockingReceive(pair.server.get(), reply, 4, 1000, false, &error)) << error;
    EXPECT_EQ(std::string(reply, 4), "back");
}

TEST_F(TcpSocketTest, SendingToAClosedPeerFailsWithoutKillingTheProcess)
{
    pair.client.reset();
    std::vector<char> chunk(64 * 1024, 'x');
    bool failed = false;
    // The first sends may still be taken before the peer's reset comes back.
    for (int attempt = 0; attempt < 100 && !failed; ++attempt) {
        failed = !pair.server->SendAll(chunk.data(), static_cast<int32>(chunk.size()));
        if (!failed) {
            SleepMs(10);
        }
    }
    ASSERT_TRUE(failed);
    EXPECT_EQ(pair.server->LastError(), SendFailed);
}

TEST(TcpSocketPlainTest, SendAllOfNothingSucceedsWithoutTouchingTheNetwork)
{
    // No handle: any send would fail, so success shows that none was made.
    TcpSocket unconnected;
    EXPECT_TRUE(unconnected.SendAll("x", 0));
    EXPECT_EQ(unconnected.LastError(), NoError);
}

TEST(TcpSocketPlainTest, OperationsWithoutASocketFailAtOnce)
{
    testsupport::EnsureSocketLibrary();
    TcpSocket none;
    uint8 buffer[1];
    uint32 queued = 0;
    EXPECT_EQ(none.Handle(), SocketNone);
    EXPECT_EQ(none.Accept(), nullptr);
    EXPECT_EQ(none.Receive(buffer, 1), -1);
    EXPECT_EQ(none.LastError(), ReceiveFailed);
    EXPECT_FALSE(none.SendAll("x", 1));
    EXPECT_EQ(none.LastError(), SendFailed);
    EXPECT_FALSE(none.QueuedBytes(&queued));
    EXPECT_EQ(none.LocalPort(), 0);
}

TEST(TcpSocketPlainTest, AcceptNeverWaitsAndGivesWhatTheBacklogHolds)
{
    testsupport::EnsureSocketLibrary();
    TcpSocket listener;
    ASSERT_TRUE(listener.Listen(0));
    ASSERT_NE(listener.LocalPort(), 0);
    const auto start = Clock::now();
    EXPECT_EQ(listener.Accept(), nullptr);
    // The old accept waited a second for a caller.
    EXPECT_LT(MsSince(start), 500);
    EXPECT_EQ(listener.LastError(), NoError);

    SocketHandle caller = SocketCreateStream();
    ASSERT_NE(caller, SocketNone);
    ASSERT_TRUE(SocketConnect(caller, 0x7F000001u, static_cast<uint16>(listener.LocalPort())));
    ASSERT_EQ(SocketWaitReadable(listener.Handle(), 2000), 1);
    std::unique_ptr<TcpSocket> accepted(listener.Accept());
    ASSERT_NE(accepted, nullptr);
    EXPECT_EQ(Text(accepted->PeerAddressText()), L"127.0.0.1");
    EXPECT_EQ(listener.Accept(), nullptr) << "one caller, one connection";
    EXPECT_EQ(listener.LastError(), NoError);
    SocketClose(caller);
}

TEST(TcpSocketPlainTest, UnknownPeerShowsTheAllZeroAddress)
{
    testsupport::EnsureSocketLibrary();
    // getpeername fails on a socket that never connected.
    SocketHandle unconnected = SocketCreateStream();
    ASSERT_NE(unconnected, SocketNone);
    TcpSocket socket(unconnected);
    EXPECT_EQ(Text(socket.PeerAddressText()), L"0.0.0.0");
}

TEST(TcpSocketPlainTest, ListeningOnAPortInUseFails)
{
    testsupport::EnsureSocketLibrary();
    TcpSocket first;
    ASSERT_TRUE(first.Listen(0));
    TcpSocket second;
    EXPECT_FALSE(second.Listen(first.LocalPort()));
    EXPECT_EQ(second.LastError(), BindFailed);
    EXPECT_EQ(second.LocalPort(), 0);
}

}  // namespace
