// The real listener with peers that do not behave: silent, trickling and vanishing ones, and
// bursts of viewers. Handshakes run concurrently, so none of them may hold up a real viewer.
#include "server/Server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "server/ServerOptions.h"
#include "support/BroadcastRecorder.h"
#include "support/Environment.h"
#include "support/LoopbackPair.h"
#include "support/Process.h"
#include "support/RfbTestClient.h"
#include "support/SourceAddress.h"
#include "support/ViewerListener.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

size_t CountTrue(const std::vector<bool>& seen)
{
    return static_cast<size_t>(std::count(seen.begin(), seen.end(), true));
}

class ConcurrentHandshakeTest : public ::testing::Test {
protected:
    ConcurrentHandshakeTest()
        : port(testsupport::FreeTcpPort()),
          portSetting("VTS_PORT", std::to_string(port)),
          screenSetting("VTS_SCREEN", std::string("virtual:64x48x16")),
          homeSetting("VTS_HOME", home.Path())
    {
        testsupport::EnsureSocketLibrary();
    }

    ~ConcurrentHandshakeTest() override
    {
        if (server) {
            EXPECT_TRUE(server->Shutdown());
            server.reset();
        }
    }

    void StartServer()
    {
        server.reset(new Server(&options));
        server->Start();
        // Looked at without connecting, which would leave a peer in its handshake.
        auto end = Clock::now() + milliseconds(3000);
        while (!testsupport::PortListens(port) && Clock::now() < end) {
            std::this_thread::sleep_for(milliseconds(10));
        }
        ASSERT_TRUE(testsupport::PortListens(port));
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

// A peer that connects and then misbehaves on its own thread until the test ends it.
class BadPeer {
public:
    enum Kind { Silent, Trickling, Vanishing };

    BadPeer(int port, Kind kind, uint32_t source = 0) : kind(kind)
    {
        connected = client.ConnectFrom(source, port);
        if (kind == Vanishing) {
            client.Close();
            return;
        }
        if (kind == Trickling) {
            // One byte of the version every 600 ms: each pause is short, the whole is not.
            thread = std::thread([this] {
                const char version[] = "RFB 003.003\n";
                char greeting[12];
                if (!client.Receive(greeting, sizeof greeting, 5000)) {
                    return;
                }
                for (int i = 0; i < 12 && !done; ++i) {
                    if (!client.Send(version + i, 1)) {
                        return;
                    }
                    for (int step = 0; step < 60 && !done; ++step) {
                        std::this_thread::sleep_for(milliseconds(10));
                    }
                }
            });
        }
    }

    ~BadPeer()
    {
        done = true;
        if (thread.joinable()) {
            thread.join();
        }
    }

    bool Connected() const { return connected; }
    // True when the server closes it within timeoutMs.
    bool ClosedByServer(int timeoutMs)
    {
        done = true;
        if (thread.joinable()) {
            thread.join();
        }
        return client.WaitForClose(timeoutMs);
    }

private:
    Kind kind;
    testsupport::RfbTestClient client;
    bool connected = false;
    std::atomic<bool> done{false};
    std::thread thread;
};

}  // namespace

TEST_F(ConcurrentHandshakeTest, MisbehavingPeersLeaveARealViewersHandshakeUndelayed)
{
    StartServer();
    // Fewer than the handshake cap stay; the vanishing ones come and go meanwhile.
    std::vector<std::unique_ptr<BadPeer>> staying;
    for (int i = 0; i < 10; ++i) {
        staying.emplace_back(new BadPeer(port, BadPeer::Silent));
    }
    for (int i = 0; i < 4; ++i) {
        staying.emplace_back(new BadPeer(port, BadPeer::Trickling));
    }
    for (const auto& peer : staying) {
        ASSERT_TRUE(peer->Connected());
    }
    std::thread vanishing([this] {
        for (int i = 0; i < 30; ++i) {
            BadPeer peer(port, BadPeer::Vanishing);
            std::this_thread::sleep_for(milliseconds(20));
        }
    });

    // Each of the staying peers holds its handshake for the 5 s limit of the version read;
    // the real viewer is not behind any of them.
    std::this_thread::sleep_for(milliseconds(200));
    testsupport::RfbTestClient viewer;
    ASSERT_TRUE(viewer.Connect(port));
    auto start = Clock::now();
    ASSERT_TRUE(viewer.Handshake());
    EXPECT_LT(Clock::now() - start, milliseconds(3000));
    ASSERT_TRUE(broadcasts.WaitForCount(1, milliseconds(2000)));
    vanishing.join();

    // The limit is for the whole version message: the trickling peers are cut off as the
    // silent ones are, although their every pause is short.
    for (const auto& peer : staying) {
        EXPECT_TRUE(peer->ClosedByServer(8000));
    }
    ASSERT_TRUE(viewer.SendFullUpdateRequest(false));
    EXPECT_TRUE(viewer.ReadUpdate());
}

TEST_F(ConcurrentHandshakeTest, AStopEndsConnectionsInTheirHandshakeAtOnce)
{
    StartServer();
    std::vector<std::unique_ptr<BadPeer>> peers;
    for (int i = 0; i < 8; ++i) {
        peers.emplace_back(new BadPeer(port, i % 2 == 0 ? BadPeer::Silent : BadPeer::Trickling));
    }
    std::this_thread::sleep_for(milliseconds(300));
    auto start = Clock::now();
    server->RequestStop();
    for (const auto& peer : peers) {
        EXPECT_TRUE(peer->ClosedByServer(1000));
    }
    EXPECT_TRUE(server->Shutdown());
    EXPECT_LT(Clock::now() - start, milliseconds(2000));
    server.reset();
}

// 200 viewers at once with a limit of 100: what the options make of the rest.
struct BurstCase {
    const char* name;
    bool holdOffWhenFull;
    bool dropOldest;
    size_t admittedAtOnce;  // broadcasts "connected" while the first 100 stay
    bool restGreetedAtOnce;
};

class BurstTest : public ConcurrentHandshakeTest,
                  public ::testing::WithParamInterface<BurstCase> {};

TEST_P(BurstTest, EveryViewerIsServedAsTheOptionsSay)
{
    const BurstCase& c = GetParam();
    const int viewers = 200;
    options.maxConnections = 100;
    options.holdOffWhenFull = c.holdOffWhenFull;
    options.dropOldest = c.dropOldest;
    StartServer();

    std::atomic<int> greeted{0};
    std::atomic<int> handshaken{0};
    std::atomic<bool> release{false};
    std::vector<std::thread> threads;
    std::vector<std::unique_ptr<testsupport::RfbTestClient>> clients;
    for (int i = 0; i < viewers; ++i) {
        clients.emplace_back(new testsupport::RfbTestClient);
    }
    auto start = Clock::now();
    for (int i = 0; i < viewers; ++i) {
        threads.emplace_back([&, i] {
            testsupport::RfbTestClient& client = *clients[i];
            if (!client.Connect(port)) {
                return;
            }
            // Held off viewers hear nothing until the first ones leave.
            char version[12];
            if (!client.Receive(version, sizeof version, 30000)) {
                return;
            }
            ++greeted;
            uint32_t security = 0;
            const uint8_t shared = 1;
            if (client.SendVersion() && client.ReadUint32(&security) && security == 1 &&
                client.Send(&shared, 1) && client.ReadServerInit()) {
                ++handshaken;
            }
            while (!release) {
                std::this_thread::sleep_for(milliseconds(20));
            }
            client.Close();
        });
    }

    const size_t expectedGreeted = c.restGreetedAtOnce ? viewers : c.admittedAtOnce;
    auto end = Clock::now() + milliseconds(10000);
    while (static_cast<size_t>(handshaken) < expectedGreeted && Clock::now() < end) {
        std::this_thread::sleep_for(milliseconds(20));
    }
    EXPECT_GE(static_cast<size_t>(handshaken), expectedGreeted)
        << "greeted " << greeted << " after "
        << std::chrono::duration_cast<milliseconds>(Clock::now() - start).count() << " ms";
    ASSERT_TRUE(broadcasts.WaitForCount(c.admittedAtOnce, milliseconds(5000)));
    std::this_thread::sleep_for(milliseconds(300));
    EXPECT_EQ(CountTrue(broadcasts.Seen()), c.admittedAtOnce);
    if (c.dropOldest) {
        // Every one was admitted in turn, but those it displaced are gone a second later.
        std::this_thread::sleep_for(milliseconds(1000));
        EXPECT_LE(server->ClientCount(), options.maxConnections);
    }

    // The first ones leave: whoever waited is greeted and admitted in its turn.
    release = true;
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(greeted, viewers);
    EXPECT_EQ(handshaken, viewers);
}

INSTANTIATE_TEST_SUITE_P(
    Options, BurstTest,
    ::testing::Values(BurstCase{"HoldOff", true, false, 100, false},
                      BurstCase{"CloseWhenFull", false, false, 100, true},
                      BurstCase{"DropOldest", true, true, 200, true}),
    [](const ::testing::TestParamInfo<BurstCase>& info) { return std::string(info.param.name); });

namespace {

// Milliseconds from connecting until ServerInit has arrived, for a viewer from source; -1 when
// it did not get that far.
int MillisecondsToServerInit(int port, uint32_t source)
{
    testsupport::RfbTestClient viewer;
    const auto start = Clock::now();
    if (!viewer.ConnectFrom(source, port) || !viewer.Handshake()) {
        return -1;
    }
    return static_cast<int>(
        std::chrono::duration_cast<milliseconds>(Clock::now() - start).count());
}

struct SilentCrowdCase {
    const char* name;
    int peers;
    int addresses;  // the peers spread over this many addresses
};

class SilentCrowdTest : public ConcurrentHandshakeTest,
                        public ::testing::WithParamInterface<SilentCrowdCase> {};

// Silent peers hold their places until their deadline; a viewer from another address is never
// behind them, however many there are and however they are spread.
TEST_P(SilentCrowdTest, AViewerFromAnotherAddressIsServedAtOnce)
{
    const SilentCrowdCase& c = GetParam();
    options.maxConnections = 4;
    StartServer();
    const int alone = MillisecondsToServerInit(port, testsupport::LoopbackSource(1000));
    ASSERT_GE(alone, 0);
    ASSERT_TRUE(server->WaitForClients(3000));

    std::vector<std::unique_ptr<BadPeer>> crowd;
    for (int i = 0; i < c.peers; ++i) {
        crowd.emplace_back(
            new BadPeer(port, BadPeer::Silent, testsupport::LoopbackSource(i % c.addresses)));
        ASSERT_TRUE(crowd.back()->Connected());
    }
    std::this_thread::sleep_for(milliseconds(1200));
    for (int i = 0; i < 3; ++i) {
        const int withCrowd = MillisecondsToServerInit(port, testsupport::LoopbackSource(1001 + i));
        ASSERT_GE(withCrowd, 0) << "viewer " << i;
        // The crowd holds places for 5 s each: a viewer behind any of them would show it.
        EXPECT_LT(withCrowd, alone + 1000) << "viewer " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Crowds, SilentCrowdTest,
    ::testing::Values(SilentCrowdCase{"FortyFromOneAddress", 40, 1},
                      SilentCrowdCase{"FortyFromFortyAddresses", 40, 40}),
    [](const ::testing::TestParamInfo<SilentCrowdCase>& info) { return std::string(info.param.name); });

// Every way in, each under a crowd of silent peers that reconnect as soon as they are closed:
// none of the real viewers is closed ungreeted, each gets through ServerInit.
TEST_F(ConcurrentHandshakeTest, EveryWayInServesItsViewerUnderAReconnectingCrowd)
{
    options.maxConnections = 32;
    options.rfbProtocol = true;
    options.webSocketPort = testsupport::FreeTcpPort();
    testsupport::ViewerListener listening;
    ASSERT_TRUE(listening.Listening());
    StartServer();

    std::atomic<bool> done{false};
    std::vector<std::thread> crowd;
    for (int i = 0; i < 40; ++i) {
        crowd.emplace_back([&, i] {
            const bool webSocket = i % 2 == 1;
            for (int round = 0; round < 50 && !done; ++round) {
                testsupport::RfbTestClient peer;
                const uint32_t source = testsupport::LoopbackSource(i);
                if (!peer.ConnectFrom(source, webSocket ? options.webSocketPort : port)) {
                    std::this_thread::sleep_for(milliseconds(50));
                    continue;
                }
                // Silent until the server gives up on it, then straight back.
                for (int step = 0; step < 700 && !done && !peer.WaitForClose(10); ++step) {
                }
            }
        });
    }
    std::this_thread::sleep_for(milliseconds(500));

    int served = 0;
    for (int i = 0; i < 8; ++i) {
        testsupport::RfbTestClient viewer;
        ASSERT_TRUE(viewer.ConnectFrom(testsupport::LoopbackSource(100 + i), port));
        served += viewer.Handshake() ? 1 : 0;
    }
    EXPECT_EQ(served, 8) << "RFB viewers";
    served = 0;
    for (int i = 0; i < 6; ++i) {
        testsupport::RfbTestClient viewer;
        if (viewer.ConnectWebSocket(options.webSocketPort)) {
            served += viewer.Handshake() ? 1 : 0;
        }
    }
    EXPECT_EQ(served, 6) << "browser viewers";
    for (int call = 0; call < 3; ++call) {
        ASSERT_TRUE(server->CallViewer(ViewerAddress{"127.0.0.1", static_cast<uint16>(listening.Port())},
                                       false));
        const SocketHandle called = listening.Accept(8000);
        ASSERT_NE(called, SocketNone) << "call " << call;
        testsupport::RfbTestClient viewer;
        viewer.Adopt(called);
        EXPECT_TRUE(viewer.Handshake()) << "call " << call;
    }
    done = true;
    for (auto& thread : crowd) {
        thread.join();
    }
}

struct DropOldestCase {
    const char* name;
    uint32_t maxConnections;
};

class DropOldestTest : public ConcurrentHandshakeTest,
                       public ::testing::WithParamInterface<DropOldestCase> {};

// Newcomers that complete their handshakes together each stop a different oldest one: a
// second later no more than the limit are connected, and one more newcomer keeps it so.
TEST_P(DropOldestTest, SimultaneousHandshakesLeaveNoMoreThanTheLimit)
{
    const DropOldestCase& c = GetParam();
    options.maxConnections = c.maxConnections;
    options.dropOldest = true;
    StartServer();
    const int viewers = 16;
    std::vector<std::unique_ptr<testsupport::RfbTestClient>> clients;
    for (int i = 0; i < viewers + 1; ++i) {
        clients.emplace_back(new testsupport::RfbTestClient);
    }
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < viewers; ++i) {
        threads.emplace_back([&, i] {
            testsupport::RfbTestClient& client = *clients[i];
            char version[12];
            uint32_t security = 0;
            if (!client.ConnectFrom(testsupport::LoopbackSource(i), port) ||
                !client.Receive(version, sizeof version) || !client.SendVersion() ||
                !client.ReadUint32(&security)) {
                return;
            }
            ++ready;
            while (!go) {
                std::this_thread::sleep_for(milliseconds(1));
            }
            const uint8_t shared = 1;
            client.Send(&shared, 1);
            client.ReadServerInit();
        });
    }
    auto end = Clock::now() + milliseconds(5000);
    while (ready < viewers && Clock::now() < end) {
        std::this_thread::sleep_for(milliseconds(5));
    }
    ASSERT_EQ(ready, viewers);
    go = true;
    for (auto& thread : threads) {
        thread.join();
    }
    std::this_thread::sleep_for(milliseconds(1000));
    EXPECT_LE(server->ClientCount(), c.maxConnections);

    testsupport::RfbTestClient& last = *clients[viewers];
    ASSERT_TRUE(last.ConnectFrom(testsupport::LoopbackSource(viewers), port));
    ASSERT_TRUE(last.Handshake());
    std::this_thread::sleep_for(milliseconds(1000));
    EXPECT_LE(server->ClientCount(), c.maxConnections);
    EXPECT_GE(server->ClientCount(), 1u);
    // The newest stays.
    EXPECT_TRUE(last.SendFullUpdateRequest(false));
    EXPECT_TRUE(last.ReadUpdate());
}

INSTANTIATE_TEST_SUITE_P(
    Limits, DropOldestTest,
    ::testing::Values(DropOldestCase{"One", 1}, DropOldestCase{"Three", 3}),
    [](const ::testing::TestParamInfo<DropOldestCase>& info) { return std::string(info.param.name); });

}  // namespace
