// What a connection socket is set up with, seen through the system's own queries, and the
// count of bytes a peer has not taken.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <string>
#include <vector>

#include "net/TcpSocket.h"
#include "platform/Clock.h"
#include "platform/Socket.h"
#include "support/LoopbackPair.h"

namespace {

int Option(SocketHandle socket, int level, int name)
{
    int value = -1;
    socklen_t size = sizeof(value);
    if (getsockopt(static_cast<int>(socket), level, name, &value, &size) != 0) {
        return -1;
    }
    return value;
}

bool NonBlocking(SocketHandle socket)
{
    return (fcntl(static_cast<int>(socket), F_GETFL, 0) & O_NONBLOCK) != 0;
}

struct End {
    const char* name;
    bool accepted;
};

class ConnectionOptionsTest : public ::testing::TestWithParam<End> {};

TEST_P(ConnectionOptionsTest, AreNonBlockingWithNoDelayKeepAliveTimesAndASmallSendBuffer)
{
    testsupport::LoopbackPair pair = testsupport::MakeLoopbackPair();
    ASSERT_TRUE(pair.server && pair.client);
    const SocketHandle socket = GetParam().accepted ? pair.server->Handle() : pair.client->Handle();
    EXPECT_TRUE(NonBlocking(socket));
    EXPECT_EQ(Option(socket, IPPROTO_TCP, TCP_NODELAY), 1);
    EXPECT_EQ(Option(socket, SOL_SOCKET, SO_KEEPALIVE), 1);
    EXPECT_EQ(Option(socket, IPPROTO_TCP, TCP_KEEPIDLE),
              static_cast<int>(TcpSocket::KeepAliveIdleMs / 1000));
    EXPECT_EQ(Option(socket, IPPROTO_TCP, TCP_KEEPINTVL),
              static_cast<int>(TcpSocket::KeepAliveIntervalMs / 1000));
    // Idle time and probes together stay within about a minute.
    const int probes = Option(socket, IPPROTO_TCP, TCP_KEEPCNT);
    EXPECT_GT(probes, 0);
    EXPECT_LE(TcpSocket::KeepAliveIdleMs / 1000 + probes * (TcpSocket::KeepAliveIntervalMs / 1000),
              60u);
    // Linux reports twice what was asked, for its own bookkeeping.
    const int sendBuffer = Option(socket, SOL_SOCKET, SO_SNDBUF);
    EXPECT_GE(sendBuffer, TcpSocket::SendBufferBytes);
    EXPECT_LE(sendBuffer, 2 * TcpSocket::SendBufferBytes);
}

INSTANTIATE_TEST_SUITE_P(Ends, ConnectionOptionsTest,
                         ::testing::Values(End{"Accepted", true}, End{"Connecting", false}),
                         [](const ::testing::TestParamInfo<End>& info) {
                             return std::string(info.param.name);
                         });

TEST(ListeningSocketTest, IsNonBlocking)
{
    testsupport::EnsureSocketLibrary();
    TcpSocket listener;
    ASSERT_TRUE(listener.Listen(0));
    EXPECT_TRUE(NonBlocking(listener.Handle()));
    EXPECT_EQ(Option(listener.Handle(), SOL_SOCKET, SO_REUSEADDR), 1);
}

// Polls the count for about two seconds until it satisfies done.
template <typename Done>
uint32 QueuedWhen(TcpSocket* socket, Done done)
{
    uint32 queued = 0;
    for (int i = 0; i < 200; ++i) {
        EXPECT_TRUE(socket->QueuedBytes(&queued));
        if (done(queued)) {
            break;
        }
        SleepMs(10);
    }
    return queued;
}

TEST(QueuedBytesTest, GrowsWhileThePeerDoesNotReadAndEmptiesWhenItDoes)
{
    testsupport::LoopbackPair pair = testsupport::MakeLoopbackPair();
    ASSERT_TRUE(pair.server && pair.client);
    uint32 queued = 99;
    ASSERT_TRUE(pair.server->QueuedBytes(&queued));
    EXPECT_EQ(queued, 0u) << "nothing sent, nothing queued";

    // Fill everything between the two ends, without waiting.
    pair.server->SetSendStallLimitMs(0);
    std::vector<char> chunk(16 * 1024, 'q');
    int sends = 0;
    while (sends < 10000 && pair.server->SendAll(chunk.data(), static_cast<int32>(chunk.size()))) {
        ++sends;
    }
    ASSERT_EQ(pair.server->LastError(), SendStalled);
    queued = QueuedWhen(pair.server.get(), [](uint32 q) { return q > 0; });
    EXPECT_GT(queued, 0u);
    // The small send buffer bounds what stays in this machine; the rest is the caller's.
    EXPECT_LE(queued, static_cast<uint32>(2 * TcpSocket::SendBufferBytes));

    // The peer reads it all: nothing stays queued.
    std::vector<uint8> sink(256 * 1024);
    for (int reads = 0; reads < 100000; ++reads) {
        const int32 got = pair.client->Receive(sink.data(), static_cast<int32>(sink.size()));
        ASSERT_GE(got, 0);
        if (got == 0) {
            uint32 left = 0;
            ASSERT_TRUE(pair.server->QueuedBytes(&left));
            if (left == 0 || SocketWaitReadable(pair.client->Handle(), 500) != 1) {
                break;
            }
        }
    }
    EXPECT_EQ(QueuedWhen(pair.server.get(), [](uint32 q) { return q == 0; }), 0u);
}

}  // namespace
