// The real listener on its own port with a virtual screen, and viewers that speak just
// enough RFB to be admitted.
#include "server/Server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "server/ServerOptions.h"
#include "auth/PasswordStore.h"
#include "auth/VncAuth.h"
#include "net/TcpSocket.h"
#include "platform/Socket.h"
#include "support/BroadcastRecorder.h"
#include "support/Environment.h"
#include "support/LoopbackPair.h"
#include "support/Process.h"
#include "support/RfbTestClient.h"

namespace {

using std::chrono::milliseconds;
using Broadcasts = std::vector<bool>;

bool PortRefusesConnections(int port)
{
    SocketHandle handle = SocketCreateStream();
    bool refused = !SocketConnect(handle, 0x7F000001u, static_cast<uint16>(port));
    SocketClose(handle);
    return refused;
}

// One viewer. Connecting succeeds as soon as the port listens, whether or not the listener
// accepts: a held-off viewer waits in the backlog and hears nothing.
class Viewer {
public:
    explicit Viewer(int port)
    {
        auto end = std::chrono::steady_clock::now() + milliseconds(3000);
        while (!(connected = client.Connect(port)) && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(milliseconds(20));
        }
    }

    ~Viewer() { Release(); }

    bool Connected() const { return connected; }
    testsupport::RfbTestClient& Client() { return client; }

    bool Handshake(const std::string& password = "")
    {
        return client.Handshake(password) && client.width == 64 && client.height == 48;
    }

    // Starts a SetEncodings message whose list arrives one byte at a time, so that the
    // connection's thread stays inside the read until Release sends the rest at once (or the
    // server shuts the connection down).
    void StartTrickle()
    {
        // An answered request shows the message loop runs; the pause lets it take the head
        // of the message, since a stop seen before that would end the connection at once.
        ASSERT_TRUE(client.SendFullUpdateRequest(false));
        ASSERT_TRUE(client.ReadUpdate());
        const uint8 head[4] = {2, 0, 0, EncodingCount};
        ASSERT_TRUE(client.Send(head, 4));
        trickler = std::thread([this] {
            const uint8 zeros[EncodingCount * 4] = {};
            size_t sent = 0;
            while (!released && sent < sizeof zeros - 1) {
                client.Send(zeros, 1);
                ++sent;
                std::this_thread::sleep_for(milliseconds(200));
            }
            client.Send(zeros, sizeof zeros - sent);
        });
        std::this_thread::sleep_for(milliseconds(300));
    }

    // Asks for far more full updates than the connection holds and reads none of them, so
    // that the connection's thread waits in a send, as for a viewer gone out of range.
    void Stall()
    {
        // Requests read together are answered together; a SetEncodings after each one makes
        // every request get an update of its own.
        std::vector<uint8> requests;
        for (int i = 0; i < 8000; ++i) {
            const uint8 request[10] = {3, 0, 0, 0, 0, 0, 0, 64, 0, 48};
            const uint8 raw[8] = {2, 0, 0, 1, 0, 0, 0, 0};
            requests.insert(requests.end(), request, request + sizeof request);
            requests.insert(requests.end(), raw, raw + sizeof raw);
        }
        ASSERT_TRUE(client.Send(requests.data(), requests.size()));
        std::this_thread::sleep_for(milliseconds(500));
    }

    void Release()
    {
        released = true;
        if (trickler.joinable()) {
            trickler.join();
        }
    }

private:
    static const int EncodingCount = 100;

    testsupport::RfbTestClient client;
    bool connected = false;
    std::thread trickler;
    std::atomic<bool> released{false};
};

class AdmissionTest : public ::testing::Test {
protected:
    AdmissionTest()
        : port(testsupport::FreeTcpPort()),
          portSetting("VTS_PORT", std::to_string(port)),
          screenSetting("VTS_SCREEN", std::string("virtual:64x48x16")),
          homeSetting("VTS_HOME", home.Path())
    {
        testsupport::EnsureSocketLibrary();
    }

    ~AdmissionTest() override
    {
        if (server) {
            StopServer();
        }
    }

    void StartServer(uint32 sendStallLimitMs = TcpSocket::SendStallLimitMs)
    {
        server.reset(new Server(&options));
        server->SetSendStallLimitMs(sendStallLimitMs);
        server->Start();
    }

    void StopServer()
    {
        server->RequestStop();
        EXPECT_TRUE(server->Shutdown());
        server.reset();
    }

    std::unique_ptr<Viewer> Connect()
    {
        std::unique_ptr<Viewer> viewer(new Viewer(port));
        EXPECT_TRUE(viewer->Connected());
        return viewer;
    }

    int port;
    testsupport::TempDir home;
    testsupport::ScopedEnvironment portSetting;
    testsupport::ScopedEnvironment screenSetting;
    testsupport::ScopedEnvironment homeSetting;
    testsupport::BroadcastRecorder broadcasts;
    ServerOptions options;
    std::unique_ptr<Server> server;
};

TEST_F(AdmissionTest, FullServerHoldsOffUntilAViewerLeaves)
{
    StartServer();
    auto first = Connect();
    ASSERT_TRUE(first->Handshake());
    auto second = Connect();
    EXPECT_TRUE(second->Client().Silent(500));

    first->Client().Close();
    ASSERT_TRUE(second->Handshake());
    ASSERT_TRUE(broadcasts.WaitForCount(3, milliseconds(2000)));
    EXPECT_EQ(broadcasts.Seen(), Broadcasts({true, false, true}));
}

TEST_F(AdmissionTest, TwoAllowedServesTwoAndTheThirdWaits)
{
    options.maxConnections = 2;
    StartServer();
    auto first = Connect();
    auto second = Connect();
    ASSERT_TRUE(first->Handshake());
    ASSERT_TRUE(second->Handshake());
    auto third = Connect();
    EXPECT_TRUE(third->Client().Silent(500));
    EXPECT_EQ(broadcasts.Seen(), Broadcasts({true, true}));

    second->Client().Close();
    ASSERT_TRUE(third->Handshake());
    EXPECT_TRUE(first->Client().Silent(200));
    EXPECT_EQ(broadcasts.Seen(), Broadcasts({true, true, true}));
}

TEST_F(AdmissionTest, WithoutHoldOffALateViewerIsHandshakenThenClosed)
{
    options.holdOffWhenFull = false;
    StartServer();
    auto first = Connect();
    ASSERT_TRUE(first->Handshake());
    auto second = Connect();
    ASSERT_TRUE(second->Handshake());
    EXPECT_TRUE(second->Client().WaitForClose(2000));
    EXPECT_TRUE(first->Client().Silent(300));
    EXPECT_EQ(broadcasts.Seen(), Broadcasts({true}));
}

TEST_F(AdmissionTest, DropOldestAdmitsTheNewViewerAndStopsTheOldest)
{
    options.dropOldest = true;
    StartServer();
    auto first = Connect();
    ASSERT_TRUE(first->Handshake());
    auto second = Connect();
    ASSERT_TRUE(second->Handshake());
    EXPECT_TRUE(first->Client().WaitForClose(3000));
    // The second viewer remains, so the first one's leaving announces nothing.
    EXPECT_TRUE(second->Client().Silent(300));
    EXPECT_EQ(broadcasts.Seen(), Broadcasts({true, true}));
}

TEST_F(AdmissionTest, WrongPasswordIsRefusedAndTheNextViewerAdmitted)
{
    uint8 obscured[ObscuredPasswordSize];
    ObscurePassword(obscured, "secret");
    ASSERT_TRUE(PasswordStore::WriteValue(obscured, sizeof obscured));
    StartServer();

    auto wrong = Connect();
    testsupport::RfbTestClient& guesser = wrong->Client();
    uint32_t security = 0, result = 0;
    ASSERT_EQ(guesser.ReadVersion().size(), 12u);
    ASSERT_TRUE(guesser.SendVersion());
    ASSERT_TRUE(guesser.ReadUint32(&security));
    ASSERT_EQ(security, 2u);
    ASSERT_TRUE(guesser.AnswerChallenge("guess"));
    ASSERT_TRUE(guesser.ReadUint32(&result));
    EXPECT_EQ(result, 1u);
    EXPECT_TRUE(guesser.WaitForClose(2000));

    auto right = Connect();
    EXPECT_TRUE(right->Handshake("secret"));
    ASSERT_TRUE(broadcasts.WaitForCount(1, milliseconds(2000)));
    EXPECT_EQ(broadcasts.Seen(), Broadcasts({true}));
}

TEST_F(AdmissionTest, PortInUseIsReportedAndTheServerStillAnswers)
{
    TcpSocket occupant;
    ASSERT_TRUE(occupant.Listen(port));
    server.reset(new Server(&options));
    EXPECT_FALSE(server->Start());
    // The server itself still answers.
    server->AnnounceClientState();
    EXPECT_EQ(broadcasts.Seen(), Broadcasts({false}));
    server.reset();
}

TEST_F(AdmissionTest, StopEndsTheListenerAndEveryConnection)
{
    options.maxConnections = 2;
    StartServer();
    auto first = Connect();
    auto second = Connect();
    ASSERT_TRUE(first->Handshake());
    ASSERT_TRUE(second->Handshake());

    server->RequestStop();
    EXPECT_TRUE(server->Shutdown());
    EXPECT_TRUE(first->Client().WaitForClose(3000));
    EXPECT_TRUE(second->Client().WaitForClose(3000));
    ASSERT_TRUE(broadcasts.WaitForCount(3, milliseconds(5000)));
    EXPECT_EQ(broadcasts.Seen(), Broadcasts({true, true, false}));
    // The listening socket is closed.
    EXPECT_TRUE(PortRefusesConnections(port));
    server.reset();
}

TEST_F(AdmissionTest, AViewerThatStopsReadingIsEndedAfterTheStallLimitAndFreesItsPlace)
{
    StartServer(1000);
    auto stalled = Connect();
    ASSERT_TRUE(stalled->Handshake());
    stalled->Stall();
    auto next = Connect();
    EXPECT_TRUE(next->Client().Silent(200));

    // Watched from the server's side: reading would let the connection go on.
    ASSERT_TRUE(broadcasts.WaitForCount(2, milliseconds(5000)));
    ASSERT_TRUE(next->Handshake());
    ASSERT_TRUE(broadcasts.WaitForCount(3, milliseconds(2000)));
    EXPECT_EQ(broadcasts.Seen(), Broadcasts({true, false, true}));
}

// Every way of ending a connection ends one whose thread is blocked, in a send to a viewer
// that reads nothing or in a read of a message that trickles in, within a second.
struct BlockedStopCase {
    const char* name;
    bool inASend;
    enum Stop { StopClients, DropConnection, DropOldestOption, Shutdown } stop;
};

class BlockedConnectionTest : public AdmissionTest,
                              public ::testing::WithParamInterface<BlockedStopCase> {};

TEST_P(BlockedConnectionTest, EndsWithinASecondOfBeingTold)
{
    const BlockedStopCase& c = GetParam();
    options.dropOldest = c.stop == BlockedStopCase::DropOldestOption;
    StartServer();
    auto blocked = Connect();
    ASSERT_TRUE(blocked->Handshake());
    if (c.inASend) {
        blocked->Stall();
    } else {
        blocked->StartTrickle();
    }

    std::unique_ptr<Viewer> newcomer;
    switch (c.stop) {
    case BlockedStopCase::StopClients:
        server->StopAllClients();
        break;
    case BlockedStopCase::DropConnection:
        server->DropOldestClient();
        break;
    case BlockedStopCase::DropOldestOption:
        newcomer = Connect();
        ASSERT_TRUE(newcomer->Handshake());
        break;
    case BlockedStopCase::Shutdown:
        server->RequestStop();
        break;
    }
    EXPECT_TRUE(blocked->Client().WaitForClose(1000));
    if (c.stop == BlockedStopCase::Shutdown) {
        StopServer();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BlockedConnectionTest,
    ::testing::Values(
        BlockedStopCase{"SendStopClients", true, BlockedStopCase::StopClients},
        BlockedStopCase{"SendDropConnection", true, BlockedStopCase::DropConnection},
        BlockedStopCase{"SendDropOldestOption", true, BlockedStopCase::DropOldestOption},
        BlockedStopCase{"SendShutdown", true, BlockedStopCase::Shutdown},
        BlockedStopCase{"ReadStopClients", false, BlockedStopCase::StopClients},
        BlockedStopCase{"ReadDropConnection", false, BlockedStopCase::DropConnection},
        BlockedStopCase{"ReadDropOldestOption", false, BlockedStopCase::DropOldestOption},
        BlockedStopCase{"ReadShutdown", false, BlockedStopCase::Shutdown}),
    [](const ::testing::TestParamInfo<BlockedStopCase>& info) {
        return std::string(info.param.name);
    });

}  // namespace
