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
            server->RequestStop();
            EXPECT_TRUE(server->Wait(5000));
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

    BadPeer(int port, Kind kind) : kind(kind)
    {
        connected = client.Connect(port);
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
    EXPECT_TRUE(server->Wait(2000));
    EXPECT_LT(Clock::now() - start, milliseconds(2000));
    EXPECT_TRUE(server->EndConnections());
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
