#include "net/TcpSocket.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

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

TEST_F(TcpSocketTest, AcceptedSocketStartsCleanWithTheConnectionLimit)
{
    EXPECT_EQ(pair.server->LastError(), NoError);
    EXPECT_EQ(pair.server->ReceiveTimeoutMs(), 5000);
    EXPECT_EQ(Text(pair.server->PeerAddressText()), L"127.0.0.1");
}

TEST_F(TcpSocketTest, NothingArrivingTimesOutAndLeavesTheStreamUntouched)
{
    char buffer[4] = {};
    auto start = Clock::now();
    EXPECT_FALSE(pair.server->ReceiveExact(buffer, 4, 100));
    EXPECT_EQ(pair.server->LastError(), TimedOut);
    EXPECT_GE(MsSince(start), 90);

    Send("abcd");
    ASSERT_TRUE(pair.server->ReceiveExact(buffer, 4, 1000));
    EXPECT_EQ(std::string(buffer, 4), "abcd");
    // Success does not reset the last failure.
    EXPECT_EQ(pair.server->LastError(), TimedOut);
}

TEST_F(TcpSocketTest, PiecesWithShortPausesArriveEvenWhenTheWholeTakesLongerThanTheLimit)
{
    std::thread sender([this] {
        for (const char* piece : {"ab", "cd", "ef", "gh"}) {
            std::this_thread::sleep_for(milliseconds(70));
            pair.client->SendAll(piece, 2);
        }
    });
    char buffer[8] = {};
    auto start = Clock::now();
    bool received = pair.server->ReceiveExact(buffer, 8, 200);
    long long elapsed = MsSince(start);
    sender.join();
    ASSERT_TRUE(received) << "error " << pair.server->LastError();
    EXPECT_EQ(std::string(buffer, 8), "abcdefgh");
    EXPECT_GT(elapsed, 200);
}

TEST_F(TcpSocketTest, HalfAMessageThenSilenceFailsAfterTheLimit)
{
    Send("abcd");
    char buffer[8] = {};
    auto start = Clock::now();
    EXPECT_FALSE(pair.server->ReceiveExact(buffer, 8, 150));
    EXPECT_EQ(pair.server->LastError(), ReceiveFailed);
    EXPECT_GE(MsSince(start), 125);  // the tick count may move in 16 ms steps
    EXPECT_EQ(std::string(buffer, 4), "abcd");
}

// ReceiveExact bounds each pause, ReceiveWithin the whole message.
bool Read(TcpSocket* socket, bool wholeMessage, void* buffer, int32 length, int32 limitMs)
{
    return wholeMessage ? socket->ReceiveWithin(buffer, length, limitMs)
                        : socket->ReceiveExact(buffer, length, limitMs);
}

struct ClosedPeerCase {
    const char* name;
    bool wholeMessage;
    const char* sentBeforeClosing;
};

class ClosedPeerTest : public TcpSocketTest, public ::testing::WithParamInterface<ClosedPeerCase> {};

TEST_P(ClosedPeerTest, EndsTheReadAtOnceAsAReceiveFailure)
{
    const ClosedPeerCase& c = GetParam();
    Send(c.sentBeforeClosing);
    pair.client.reset();
    char buffer[8] = {};
    auto start = Clock::now();
    EXPECT_FALSE(Read(pair.server.get(), c.wholeMessage, buffer, 8, 5000));
    EXPECT_EQ(pair.server->LastError(), ReceiveFailed);
    EXPECT_LT(MsSince(start), 1000) << "waited for the limit instead of seeing the close";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClosedPeerTest,
    ::testing::Values(ClosedPeerCase{"EachPauseNothingSent", false, ""},
                      ClosedPeerCase{"EachPauseHalfSent", false, "abcd"},
                      ClosedPeerCase{"WholeMessageNothingSent", true, ""},
                      ClosedPeerCase{"WholeMessageHalfSent", true, "abcd"}),
    [](const ::testing::TestParamInfo<ClosedPeerCase>& info) { return std::string(info.param.name); });

TEST_F(TcpSocketTest, WholeMessageLimitCountsFromTheStartNotFromEachPiece)
{
    // The same pieces that ReceiveExact takes with a 200 ms limit per pause.
    std::thread sender([this] {
        for (const char* piece : {"ab", "cd", "ef", "gh"}) {
            std::this_thread::sleep_for(milliseconds(70));
            pair.client->SendAll(piece, 2);
        }
    });
    char buffer[8] = {};
    auto start = Clock::now();
    bool received = pair.server->ReceiveWithin(buffer, 8, 200);
    long long elapsed = MsSince(start);
    sender.join();
    EXPECT_FALSE(received);
    EXPECT_EQ(pair.server->LastError(), ReceiveFailed);
    EXPECT_LT(elapsed, 1000);

    // Nothing at all is a time-out, as for ReceiveExact; a message in time arrives whole.
    char more[2];
    while (pair.server->ReceiveExact(more, 1, 50)) {
        // the pieces that came after the failure
    }
    EXPECT_FALSE(pair.server->ReceiveWithin(more, 2, 100));
    EXPECT_EQ(pair.server->LastError(), TimedOut);
    Send("xy");
    ASSERT_TRUE(pair.server->ReceiveWithin(more, 2, 1000));
    EXPECT_EQ(std::string(more, 2), "xy");
}

TEST_F(TcpSocketTest, SendToAPeerThatStopsReadingFailsAfterTheStallLimit)
{
    EXPECT_EQ(TcpSocket::SendStallLimitMs, 20000u);
    pair.server->SetSendStallLimitMs(300);
    // Far more than the loopback connection buffers.
    std::vector<char> data(48 * 1024 * 1024, 'x');
    auto start = Clock::now();
    EXPECT_FALSE(pair.server->SendAll(data.data(), static_cast<int32>(data.size())));
    EXPECT_EQ(pair.server->LastError(), SelectFailed);
    long long elapsed = MsSince(start);
    EXPECT_GE(elapsed, 280);
    EXPECT_LT(elapsed, 5000);
}

TEST_F(TcpSocketTest, AReaderThatKeepsTakingDataIsNeverStalled)
{
    pair.server->SetSendStallLimitMs(300);
    std::vector<char> data(16 * 1024 * 1024, 'y');
    std::thread reader([this, size = data.size()] {
        std::vector<char> chunk(1024 * 1024);
        size_t taken = 0;
        while (taken < size) {
            std::this_thread::sleep_for(milliseconds(150));
            int32 want = static_cast<int32>(std::min(chunk.size(), size - taken));
            if (!pair.client->ReceiveExact(chunk.data(), want, 5000)) {
                return;
            }
            taken += static_cast<size_t>(want);
        }
    });
    auto start = Clock::now();
    bool sent = pair.server->SendAll(data.data(), static_cast<int32>(data.size()));
    long long elapsed = MsSince(start);
    reader.join();
    EXPECT_TRUE(sent) << "error " << pair.server->LastError();
    // Longer in all than the limit: it counts from the last byte taken.
    EXPECT_GT(elapsed, 300);
}

struct BlockedCase {
    const char* name;
    bool sending;
};

class ShutdownTest : public TcpSocketTest, public ::testing::WithParamInterface<BlockedCase> {};

TEST_P(ShutdownTest, FromAnotherThreadEndsABlockedOperationAtOnce)
{
    std::vector<char> data(48 * 1024 * 1024, 'z');
    Clock::time_point shutAt;
    std::thread stopper([&] {
        std::this_thread::sleep_for(milliseconds(300));
        shutAt = Clock::now();
        pair.server->Shutdown();
    });
    bool succeeded;
    if (GetParam().sending) {
        succeeded = pair.server->SendAll(data.data(), static_cast<int32>(data.size()));
    } else {
        char buffer[4];
        succeeded = pair.server->ReceiveExact(buffer, 4, 5000);
    }
    Clock::time_point ended = Clock::now();
    stopper.join();
    EXPECT_FALSE(succeeded);
    EXPECT_LT(std::chrono::duration_cast<milliseconds>(ended - shutAt).count(), 1000);
    // Every later operation fails at once.
    char buffer[1];
    auto start = Clock::now();
    EXPECT_FALSE(pair.server->ReceiveExact(buffer, 1, 2000));
    EXPECT_FALSE(pair.server->SendAll("x", 1));
    EXPECT_LT(MsSince(start), 500);
}

INSTANTIATE_TEST_SUITE_P(Cases, ShutdownTest,
                         ::testing::Values(BlockedCase{"InARead", false}, BlockedCase{"InASend", true}),
                         [](const ::testing::TestParamInfo<BlockedCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(TcpSocketTest, TakesExactlyWhatIsAskedAndLeavesTheRestQueued)
{
    Send("0123456789");
    SleepMs(50);  // all ten bytes are waiting before the first read
    char first[4] = {};
    ASSERT_TRUE(pair.server->ReceiveExact(first, 4, 1000));
    EXPECT_EQ(std::string(first, 4), "0123");
    char rest[6] = {};
    ASSERT_TRUE(pair.server->ReceiveExact(rest, 6, 1000));
    EXPECT_EQ(std::string(rest, 6), "456789");
    char none[1];
    EXPECT_FALSE(pair.server->ReceiveExact(none, 1, 50));
    EXPECT_EQ(pair.server->LastError(), TimedOut);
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
        receivedOk = pair.client->ReceiveExact(received.data(), static_cast<int32>(received.size()), 5000);
    });
    bool sent = pair.server->SendAll(data.data(), static_cast<int32>(data.size()));
    reader.join();
    ASSERT_TRUE(sent) << "error " << pair.server->LastError();
    ASSERT_TRUE(receivedOk) << "error " << pair.client->LastError();
    EXPECT_TRUE(received == data);

    Send("back");
    char reply[4];
    ASSERT_TRUE(pair.server->ReceiveExact(reply, 4, 1000));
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
    char buffer[1];
    auto start = Clock::now();
    EXPECT_EQ(none.Accept(), nullptr);
    EXPECT_FALSE(none.ReceiveExact(buffer, 1, 1000));
    EXPECT_EQ(none.LastError(), SelectFailed);
    EXPECT_LT(MsSince(start), 900) << "neither waited for its time-out";
    EXPECT_FALSE(none.SendAll("x", 1));
    EXPECT_EQ(none.LastError(), SendFailed);
}

TEST(TcpSocketPlainTest, AcceptWithNothingPendingGivesNothingAfterAboutOneSecond)
{
    testsupport::EnsureSocketLibrary();
    TcpSocket listener;
    ASSERT_TRUE(listener.Listen(0));
    EXPECT_NE(listener.LocalPort(), 0);
    auto start = Clock::now();
    EXPECT_EQ(listener.Accept(), nullptr);
    EXPECT_GE(MsSince(start), 900);
    EXPECT_EQ(listener.LastError(), NoError);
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
