// Waiting reads over a TCP stream that never waits: the limits a connection thread reads with.
#include "support/BlockingReads.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "net/TcpSocket.h"
#include "platform/Clock.h"
#include "support/LoopbackPair.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

long long MsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<milliseconds>(Clock::now() - start).count();
}

class BlockingReadsTest : public ::testing::Test {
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

    // Reads length bytes from the server end; *error gets the code.
    bool Read(void* buffer, int32 length, int32 limitMs, bool wholeMessage)
    {
        return BlockingReceive(pair.server.get(), buffer, length, limitMs, wholeMessage, &error);
    }

    // Sends two-byte pieces from the client end, each after a pause of 70 ms.
    std::thread SlowPieces()
    {
        return std::thread([this] {
            for (const char* piece : {"ab", "cd", "ef", "gh"}) {
                std::this_thread::sleep_for(milliseconds(70));
                pair.client->SendAll(piece, 2);
            }
        });
    }

    testsupport::LoopbackPair pair;
    int32 error = NoError;
};

TEST_F(BlockingReadsTest, NothingArrivingTimesOutAndLeavesTheStreamUntouched)
{
    char buffer[4] = {};
    const auto start = Clock::now();
    EXPECT_FALSE(Read(buffer, 4, 100, false));
    EXPECT_EQ(error, TimedOut);
    EXPECT_GE(MsSince(start), 90);

    Send("abcd");
    ASSERT_TRUE(Read(buffer, 4, 1000, false)) << error;
    EXPECT_EQ(error, NoError);
    EXPECT_EQ(std::string(buffer, 4), "abcd");
    EXPECT_EQ(pair.server->LastError(), NoError) << "a time-out is no failure of the stream";
}

TEST_F(BlockingReadsTest, PiecesWithShortPausesArriveEvenWhenTheWholeTakesLongerThanTheLimit)
{
    std::thread sender = SlowPieces();
    char buffer[8] = {};
    const auto start = Clock::now();
    const bool received = Read(buffer, 8, 200, false);
    const long long elapsed = MsSince(start);
    sender.join();
    ASSERT_TRUE(received) << "error " << error;
    EXPECT_EQ(std::string(buffer, 8), "abcdefgh");
    EXPECT_GT(elapsed, 200);
}

TEST_F(BlockingReadsTest, WholeMessageLimitCountsFromTheStartNotFromEachPiece)
{
    std::thread sender = SlowPieces();
    char buffer[8] = {};
    const bool received = Read(buffer, 8, 200, true);
    sender.join();
    EXPECT_FALSE(received);
    EXPECT_EQ(error, ReceiveFailed);

    // What came after the failure, then: nothing at all is a time-out, a message in time
    // arrives whole.
    char more[2];
    for (int i = 0; i < 8 && Read(more, 1, 50, false); ++i) {
    }
    EXPECT_FALSE(Read(more, 2, 100, true));
    EXPECT_EQ(error, TimedOut);
    Send("xy");
    ASSERT_TRUE(Read(more, 2, 1000, true)) << error;
    EXPECT_EQ(std::string(more, 2), "xy");
}

TEST_F(BlockingReadsTest, HalfAMessageThenSilenceFailsAfterTheLimit)
{
    Send("abcd");
    char buffer[8] = {};
    const auto start = Clock::now();
    EXPECT_FALSE(Read(buffer, 8, 150, false));
    EXPECT_EQ(error, ReceiveFailed);
    EXPECT_GE(MsSince(start), 125);  // the tick count may move in 16 ms steps
    EXPECT_EQ(std::string(buffer, 4), "abcd");
}

TEST_F(BlockingReadsTest, TakesExactlyWhatIsAskedAndLeavesTheRestQueued)
{
    Send("0123456789");
    SleepMs(50);  // all ten bytes are waiting before the first read
    char first[4] = {};
    ASSERT_TRUE(Read(first, 4, 1000, false));
    EXPECT_EQ(std::string(first, 4), "0123");
    char rest[6] = {};
    ASSERT_TRUE(Read(rest, 6, 1000, false));
    EXPECT_EQ(std::string(rest, 6), "456789");
    char none[1];
    EXPECT_FALSE(Read(none, 1, 50, false));
    EXPECT_EQ(error, TimedOut);
}

struct ClosedPeerCase {
    const char* name;
    bool wholeMessage;
    const char* sentBeforeClosing;
};

class BlockingReadsClosedPeerTest : public BlockingReadsTest,
                                    public ::testing::WithParamInterface<ClosedPeerCase> {};

TEST_P(BlockingReadsClosedPeerTest, EndsTheReadAtOnceAsAReceiveFailure)
{
    const ClosedPeerCase& c = GetParam();
    Send(c.sentBeforeClosing);
    pair.client.reset();
    char buffer[8] = {};
    const auto start = Clock::now();
    EXPECT_FALSE(Read(buffer, 8, 5000, c.wholeMessage));
    EXPECT_EQ(error, ReceiveFailed);
    EXPECT_LT(MsSince(start), 1000) << "waited for the limit instead of seeing the close";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BlockingReadsClosedPeerTest,
    ::testing::Values(ClosedPeerCase{"EachPauseNothingSent", false, ""},
                      ClosedPeerCase{"EachPauseHalfSent", false, "abcd"},
                      ClosedPeerCase{"WholeMessageNothingSent", true, ""},
                      ClosedPeerCase{"WholeMessageHalfSent", true, "abcd"}),
    [](const ::testing::TestParamInfo<ClosedPeerCase>& info) { return std::string(info.param.name); });

TEST_F(BlockingReadsTest, ShutdownFromAnotherThreadEndsAWaitingReadAndEveryLaterOne)
{
    Clock::time_point shutAt;
    std::thread stopper([&] {
        std::this_thread::sleep_for(milliseconds(300));
        shutAt = Clock::now();
        pair.server->Shutdown();
    });
    char buffer[4];
    const bool received = Read(buffer, 4, 5000, false);
    const Clock::time_point ended = Clock::now();
    stopper.join();
    EXPECT_FALSE(received);
    EXPECT_EQ(error, ReceiveFailed);
    EXPECT_LT(std::chrono::duration_cast<milliseconds>(ended - shutAt).count(), 1000);

    const auto start = Clock::now();
    EXPECT_FALSE(Read(buffer, 1, 2000, false));
    EXPECT_EQ(error, ReceiveFailed);
    EXPECT_LT(MsSince(start), 500);
}

TEST_F(BlockingReadsTest, PlainTcpIsOpenAtOnce)
{
    EXPECT_TRUE(BlockingOpen(pair.server.get(), 0));
}

}  // namespace
