// The real listener on its own port with a virtual screen, and viewers that speak just
// enough RFB to be admitted.
#include "server/Server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "app/ServerOptions.h"
#include "auth/PasswordStore.h"
#include "auth/VncAuth.h"
#include "net/TcpSocket.h"
#include "platform/Socket.h"
#include "support/BroadcastRecorder.h"
#include "support/Environment.h"
#include "support/LoopbackPair.h"
#include "support/Process.h"
#include "support/SocketProbe.h"

namespace {

using std::chrono::milliseconds;
using testsupport::PeerClosedWithin;
using testsupport::PeerSilentFor;
using Broadcasts = std::vector<bool>;

bool ConnectTo(int port, std::unique_ptr<TcpSocket>* out)
{
    SocketHandle handle = SocketCreateStream();
    if (handle == SocketNone) {
        return false;
    }
    if (!SocketConnect(handle, 0x7F000001u, static_cast<uint16>(port))) {
        SocketClose(handle);
        return false;
    }
    out->reset(new TcpSocket(handle));
    return true;
}

// One viewer. Connecting succeeds as soon as the port listens, whether or not the listener
// accepts: a held-off viewer waits in the backlog and hears nothing.
class Viewer {
public:
    explicit Viewer(int port)
    {
        auto end = std::chrono::steady_clock::now() + milliseconds(3000);
        while (!ConnectTo(port, &socket) && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(milliseconds(20));
        }
    }

    bool Connected() const { return socket != nullptr; }
    TcpSocket* Socket() { return socket.get(); }
    void Close() { socket.reset(); }

    // The server's version text, which comes only once the listener has accepted.
    bool ReadVersion(milliseconds timeout)
    {
        char version[12];
        return socket->ReceiveExact(version, 12, static_cast<int32>(timeout.count())) &&
               std::memcmp(version, "VTP 001.001\n", 12) == 0;
    }

    // The rest of the handshake up to and including ServerInit. With a password the viewer
    // answers the challenge with it; securityResult receives the server's verdict.
    bool FinishHandshake(const char* password = nullptr, uint32* securityResult = nullptr)
    {
        if (!socket->SendAll("RFB 003.003\n", 12)) {
            return false;
        }
        uint32 type = 0;
        if (!ReceiveUint32(&type)) {
            return false;
        }
        if (type == 2) {
            uint8 challenge[ChallengeSize];
            if (password == nullptr || !socket->ReceiveExact(challenge, ChallengeSize, 5000)) {
                return false;
            }
            EncryptChallenge(challenge, password);
            uint32 result = 1;
            if (!socket->SendAll(challenge, ChallengeSize) || !ReceiveUint32(&result)) {
                return false;
            }
            if (securityResult != nullptr) {
                *securityResult = result;
            }
            if (result != 0) {
                return false;
            }
        } else if (type != 1) {
            return false;
        }
        uint8 shared = 1;
        uint8 serverInit[28];
        return socket->SendAll(&shared, 1) && socket->ReceiveExact(serverInit, 28, 5000) &&
               serverInit[0] == 0 && serverInit[1] == 64 && serverInit[2] == 0 &&
               serverInit[3] == 48 && std::memcmp(serverInit + 24, "ZYRK", 4) == 0;
    }

    bool Handshake(milliseconds versionTimeout = milliseconds(3000))
    {
        return ReadVersion(versionTimeout) && FinishHandshake();
    }

    // Starts a SetEncodings message whose list arrives one byte at a time, so that the
    // connection's thread stays inside the read until Release sends the rest at once.
    void StartTrickle()
    {
        const uint8 head[4] = {2, 0, 0, EncodingCount};
        ASSERT_TRUE(socket->SendAll(head, 4));
        trickler = std::thread([this] {
            uint8 zeros[EncodingCount * 4] = {};
            int sent = 0;
            while (!released && sent < EncodingCount * 4 - 1) {
                socket->SendAll(zeros, 1);
                ++sent;
                std::this_thread::sleep_for(milliseconds(200));
            }
            socket->SendAll(zeros, EncodingCount * 4 - sent);
        });
    }

    void Release()
    {
        released = true;
        if (trickler.joinable()) {
            trickler.join();
        }
    }

    ~Viewer() { Release(); }

private:
    static const int EncodingCount = 100;

    bool ReceiveUint32(uint32* value)
    {
        uint8 bytes[4];
        if (!socket->ReceiveExact(bytes, 4, 5000)) {
            return false;
        }
        *value = (uint32(bytes[0]) << 24) | (uint32(bytes[1]) << 16) | (uint32(bytes[2]) << 8) |
                 bytes[3];
        return true;
    }

    std::unique_ptr<TcpSocket> socket;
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

    void StartServer()
    {
        server.reset(new Server(&options));
        server->Start();
    }

    void StopServer()
    {
        server->RequestStop();
        EXPECT_TRUE(server->Wait(5000));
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
    EXPECT_TRUE(PeerSilentFor(second->Socket(), milliseconds(500)));

    first->Close();
    ASSERT_TRUE(second->Handshake(milliseconds(5000)));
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
    EXPECT_TRUE(PeerSilentFor(third->Socket(), milliseconds(500)));
    EXPECT_EQ(broadcasts.Seen(), Broadcasts({true, true}));

    second->Close();
    ASSERT_TRUE(third->Handshake(milliseconds(5000)));
    EXPECT_TRUE(PeerSilentFor(first->Socket(), milliseconds(200)));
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
    EXPECT_TRUE(PeerClosedWithin(second->Socket(), milliseconds(2000)));
    EXPECT_TRUE(PeerSilentFor(first->Socket(), milliseconds(300)));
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
    EXPECT_TRUE(PeerClosedWithin(first->Socket(), milliseconds(3000)));
    // The second viewer remains, so the first one's leaving announces nothing.
    EXPECT_TRUE(PeerSilentFor(second->Socket(), milliseconds(300)));
    EXPECT_EQ(broadcasts.Seen(), Broadcasts({true, true}));
}

TEST_F(AdmissionTest, DropOldestStopsTheSameOldestTwiceWhileItIsStillEnding)
{
    options.dropOldest = true;
    StartServer();
    auto first = Connect();
    ASSERT_TRUE(first->Handshake());
    first->StartTrickle();  // its thread cannot see the stop until the message is complete
    auto second = Connect();
    ASSERT_TRUE(second->Handshake());
    auto third = Connect();
    ASSERT_TRUE(third->Handshake());

    first->Release();
    EXPECT_TRUE(PeerClosedWithin(first->Socket(), milliseconds(3000)));
    EXPECT_TRUE(PeerSilentFor(second->Socket(), milliseconds(300)));
    EXPECT_TRUE(PeerSilentFor(third->Socket(), milliseconds(100)));
    EXPECT_EQ(broadcasts.Seen(), Broadcasts({true, true, true}));
}

TEST_F(AdmissionTest, WrongPasswordIsRefusedAndTheNextViewerAdmitted)
{
    uint8 obscured[ObscuredPasswordSize];
    ObscurePassword(obscured, "secret");
    ASSERT_TRUE(PasswordStore::WriteValue(obscured, sizeof obscured));
    StartServer();

    auto wrong = Connect();
    uint32 result = 0;
    ASSERT_TRUE(wrong->ReadVersion(milliseconds(3000)));
    EXPECT_FALSE(wrong->FinishHandshake("guess", &result));
    EXPECT_EQ(result, 1u);
    EXPECT_TRUE(PeerClosedWithin(wrong->Socket(), milliseconds(2000)));

    auto right = Connect();
    ASSERT_TRUE(right->ReadVersion(milliseconds(3000)));
    EXPECT_TRUE(right->FinishHandshake("secret", &result));
    EXPECT_EQ(result, 0u);
    ASSERT_TRUE(broadcasts.WaitForCount(1, milliseconds(2000)));
    EXPECT_EQ(broadcasts.Seen(), Broadcasts({true}));
}

TEST_F(AdmissionTest, PortInUseEndsTheListenerAtOnce)
{
    TcpSocket occupant;
    ASSERT_TRUE(occupant.Listen(port));
    StartServer();
    EXPECT_TRUE(server->Wait(2000));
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
    EXPECT_TRUE(server->Wait(3000));
    EXPECT_TRUE(PeerClosedWithin(first->Socket(), milliseconds(3000)));
    EXPECT_TRUE(PeerClosedWithin(second->Socket(), milliseconds(3000)));
    ASSERT_TRUE(broadcasts.WaitForCount(3, milliseconds(2000)));
    EXPECT_EQ(broadcasts.Seen(), Broadcasts({true, true, false}));
    // The listening socket is closed.
    std::unique_ptr<TcpSocket> late;
    EXPECT_FALSE(ConnectTo(port, &late));
    server.reset();
}

TEST_F(AdmissionTest, ShutdownOutlastedByAConnectionThreadLeavesItWorking)
{
    StartServer();
    auto viewer = Connect();
    ASSERT_TRUE(viewer->Handshake());
    viewer->StartTrickle();

    // The connection cannot end during the destructor's bounded wait; it ends afterwards,
    // against the registry and grabber the server left behind.
    StopServer();
    EXPECT_EQ(broadcasts.Seen(), Broadcasts({true}));
    viewer->Release();
    EXPECT_TRUE(PeerClosedWithin(viewer->Socket(), milliseconds(3000)));
    ASSERT_TRUE(broadcasts.WaitForCount(2, milliseconds(2000)));
    EXPECT_EQ(broadcasts.Seen(), Broadcasts({true, false}));
}

}  // namespace
