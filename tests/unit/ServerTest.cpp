#include "server/Server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "server/ServerOptions.h"
#include "rfb/ClientConnection.h"
#include "screen/ScreenGrabber.h"
#include "rfb/RfbMessages.h"
#include "support/BroadcastRecorder.h"
#include "support/ClientConnectionHarness.h"
#include "support/Environment.h"
#include "support/LoopbackPair.h"
#include "support/SocketProbe.h"

namespace {

using std::chrono::milliseconds;

struct ClipCase {
    const char* name;
    int32 left, top, right, bottom;  // right and bottom inclusive
    bool reaches;
    Rect expected;                   // exclusive
};

class ClipChangedRectTest : public ::testing::TestWithParam<ClipCase> {};

TEST_P(ClipChangedRectTest, InclusiveToExclusiveClippedToScreen)
{
    const ClipCase& c = GetParam();
    Rect out = MakeRect(-7, -7, -7, -7);
    ASSERT_EQ(ClipChangedRect(c.left, c.top, c.right, c.bottom, 800, 600, &out), c.reaches);
    if (c.reaches) {
        EXPECT_EQ(out.left, c.expected.left);
        EXPECT_EQ(out.top, c.expected.top);
        EXPECT_EQ(out.right, c.expected.right);
        EXPECT_EQ(out.bottom, c.expected.bottom);
    }
}

const Rect None = {0, 0, 0, 0};

INSTANTIATE_TEST_SUITE_P(
    Cases, ClipChangedRectTest,
    ::testing::Values(
        ClipCase{"WholeScreen", 0, 0, 799, 599, true, {0, 0, 800, 600}},
        ClipCase{"OverBottomRight", 790, 590, 900, 700, true, {790, 590, 800, 600}},
        ClipCase{"OverTopLeft", -10, -20, 9, 19, true, {0, 0, 10, 20}},
        ClipCase{"OnePixel", 5, 6, 5, 6, true, {5, 6, 6, 7}},
        ClipCase{"LastPixel", 799, 599, 799, 599, true, {799, 599, 800, 600}},
        ClipCase{"RightOfScreen", 800, 0, 900, 100, false, None},
        ClipCase{"BelowScreen", 0, 600, 100, 700, false, None},
        ClipCase{"LeftOfScreen", -100, 0, -1, 100, false, None},
        ClipCase{"RightBeforeLeft", 100, 0, 50, 10, false, None},
        ClipCase{"BottomBeforeTop", 0, 100, 10, 50, false, None},
        ClipCase{"RightJustBeforeLeft", 100, 100, 99, 199, false, None},
        ClipCase{"LargestValues", 0, 0, INT_MAX, INT_MAX, true, {0, 0, 800, 600}},
        ClipCase{"SmallestValues", INT_MIN, INT_MIN, INT_MIN, INT_MIN, false, None},
        ClipCase{"WholeRange", INT_MIN, INT_MIN, INT_MAX, INT_MAX, true, {0, 0, 800, 600}}),
    [](const ::testing::TestParamInfo<ClipCase>& info) { return std::string(info.param.name); });

// A server that is not listening; connections are admitted directly over loopback pairs,
// with silent viewers, so they stay registered until told to stop.
class ServerTest : public ::testing::Test {
protected:
    ServerTest() : screen("VTS_SCREEN", std::string("virtual:800x600x16")) {}

    void SetUp() override
    {
        options.maxConnections = 2;
        server.reset(new Server(&options));
        ASSERT_NE(server->Grabber(), nullptr);
    }

    void TearDown() override
    {
        server.reset();
    }

    // The connection, or null when it was refused; its viewer end lands in viewers.
    ClientConnection* Admit()
    {
        testsupport::LoopbackPair pair = testsupport::MakeLoopbackPair();
        EXPECT_TRUE(pair.server && pair.client);
        if (!pair.server) {
            return nullptr;
        }
        ClientConnection* connection = new ClientConnection(
            pair.server.release(), server->Watcher(), server->ConnectionOwner());
        EXPECT_TRUE(connection->CreateBuffer());
        viewers.push_back(std::move(pair.client));
        return server->AdmitClient(connection) ? connection : nullptr;
    }

    TcpSocket* Viewer(size_t index) { return viewers[index].get(); }

    // Serves the server end of a new loopback pair; its viewer end lands in viewers.
    bool Serve()
    {
        testsupport::LoopbackPair pair = testsupport::MakeLoopbackPair();
        EXPECT_TRUE(pair.server && pair.client);
        if (!pair.server) {
            return false;
        }
        viewers.push_back(std::move(pair.client));
        return server->ServeStream(pair.server.release());
    }

    // The viewer's side of a handshake without a password, through ServerInit.
    static bool Handshake(TcpSocket* viewer)
    {
        uint8 version[RfbVersionSize];
        uint8 security[4];
        uint8 serverInit[RfbServerInitHeadSize + RfbDesktopNameSize];
        const uint8 shared = 1;
        return viewer->ReceiveExact(version, sizeof version, 5000) &&
               viewer->SendAll("RFB 003.003\n", RfbVersionSize) &&
               viewer->ReceiveExact(security, sizeof security, 5000) && security[3] == 1 &&
               viewer->SendAll(&shared, 1) &&
               viewer->ReceiveExact(serverInit, sizeof serverInit, 5000);
    }

    testsupport::ScopedEnvironment screen;
    testsupport::BroadcastRecorder broadcasts;
    ServerOptions options;
    std::vector<std::unique_ptr<TcpSocket>> viewers;  // outlive the server: closed last
    std::unique_ptr<Server> server;
};

TEST_F(ServerTest, WithoutConnectionsOperationsChangeOnlyTheOptions)
{
    server->AddChangedRect(0, 0, 10, 10);
    server->StopAllClients();
    server->DropOldestClient();
    server->MarkColourMapChanged();
    server->UseReportedChanges();
    EXPECT_EQ(std::wstring(server->FirstClientAddress().text), L"");
    EXPECT_FALSE(server->IsFull());
    EXPECT_TRUE(server->WaitForClients(0));

    server->SetIgnoreInput(true);
    EXPECT_TRUE(options.ignoreInput.Get());

    server->AnnounceClientState();
    EXPECT_EQ(broadcasts.Seen(), std::vector<bool>({false}));
}

TEST_F(ServerTest, RemovingAnUnregisteredConnectionDestroysNothing)
{
    testsupport::LoopbackPair pair = testsupport::MakeLoopbackPair();
    ASSERT_TRUE(pair.server && pair.client);
    ClientConnection* stranger = new ClientConnection(
        pair.server.release(), server->Watcher(), server->ConnectionOwner());

    // An empty registry still announces that no viewer is connected.
    server->RemoveClient(stranger);
    EXPECT_EQ(broadcasts.Seen(), std::vector<bool>({false}));

    ASSERT_NE(Admit(), nullptr);
    server->RemoveClient(stranger);
    EXPECT_EQ(std::wstring(server->FirstClientAddress().text), L"127.0.0.1");
    EXPECT_TRUE(testsupport::PeerSilentFor(Viewer(0), milliseconds(300)));
    EXPECT_TRUE(testsupport::PeerSilentFor(pair.client.get(), milliseconds(100)));
    EXPECT_EQ(broadcasts.Seen(), std::vector<bool>({false, true}));
    delete stranger;  // still ours: a second destruction would show under the sanitizers
    EXPECT_TRUE(testsupport::PeerClosedWithin(pair.client.get(), milliseconds(2000)));
}

TEST_F(ServerTest, WalksReachEveryRegisteredConnection)
{
    ClientConnection* first = Admit();
    ClientConnection* second = Admit();
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(server->IsFull());
    EXPECT_EQ(std::wstring(server->FirstClientAddress().text), L"127.0.0.1");
    EXPECT_EQ(broadcasts.Seen(), std::vector<bool>({true, true}));
    server->AnnounceClientState();
    EXPECT_EQ(broadcasts.Seen(), std::vector<bool>({true, true, true}));

    // A rectangle that reaches a connection switches it to reported changes. (The device
    // build captures the real display, whatever its size.)
    const int32 w = server->Grabber()->Width();
    const int32 h = server->Grabber()->Height();
    server->AddChangedRect(w, 0, w + 100, 100);
    server->AddChangedRect(100, 0, 50, 10);
    EXPECT_FALSE(first->reportedChangesOnly.Get());
    EXPECT_FALSE(second->reportedChangesOnly.Get());
    server->AddChangedRect(w - 10, h - 10, w + 100, h + 100);
    EXPECT_TRUE(first->reportedChangesOnly.Get());
    EXPECT_TRUE(second->reportedChangesOnly.Get());

    server->UseFullScreenPolling();
    EXPECT_FALSE(first->reportedChangesOnly.Get());
    EXPECT_FALSE(second->reportedChangesOnly.Get());
    server->UseReportedChanges();
    EXPECT_TRUE(first->reportedChangesOnly.Get());
    EXPECT_TRUE(second->reportedChangesOnly.Get());

    first->colourMapPending.Set(false);
    second->colourMapPending.Set(false);
    server->MarkColourMapChanged();
    EXPECT_TRUE(first->colourMapPending.Get());
    EXPECT_TRUE(second->colourMapPending.Get());
}

TEST_F(ServerTest, StoppedConnectionsLeaveOneByOneAndTheLastBroadcastsNone)
{
    ASSERT_NE(Admit(), nullptr);
    ASSERT_NE(Admit(), nullptr);
    server->StopAllClients();
    EXPECT_TRUE(server->WaitForClients(5000));
    EXPECT_TRUE(testsupport::PeerClosedWithin(Viewer(0), milliseconds(1000)));
    EXPECT_TRUE(testsupport::PeerClosedWithin(Viewer(1), milliseconds(1000)));
    EXPECT_EQ(broadcasts.Seen(), std::vector<bool>({true, true, false}));
    EXPECT_EQ(std::wstring(server->FirstClientAddress().text), L"");
}

TEST_F(ServerTest, DropOldestEndsOnlyTheOldest)
{
    ASSERT_NE(Admit(), nullptr);
    ASSERT_NE(Admit(), nullptr);
    server->DropOldestClient();
    EXPECT_TRUE(testsupport::PeerClosedWithin(Viewer(0), milliseconds(3000)));
    EXPECT_TRUE(testsupport::PeerSilentFor(Viewer(1), milliseconds(300)));
    EXPECT_FALSE(server->IsFull());
    EXPECT_EQ(broadcasts.Seen(), std::vector<bool>({true, true}));
}

TEST_F(ServerTest, FullServerRefusesWithoutDropOldest)
{
    options.maxConnections = 1;
    ASSERT_NE(Admit(), nullptr);
    EXPECT_EQ(Admit(), nullptr);
    EXPECT_TRUE(testsupport::PeerClosedWithin(Viewer(1), milliseconds(1000)));
    EXPECT_TRUE(testsupport::PeerSilentFor(Viewer(0), milliseconds(300)));
    EXPECT_EQ(broadcasts.Seen(), std::vector<bool>({true}));
}

TEST_F(ServerTest, FullServerWithDropOldestAdmitsAndStopsTheOldest)
{
    options.maxConnections = 1;
    options.dropOldest = true;
    ASSERT_NE(Admit(), nullptr);
    ASSERT_NE(Admit(), nullptr);
    EXPECT_TRUE(testsupport::PeerClosedWithin(Viewer(0), milliseconds(3000)));
    EXPECT_TRUE(testsupport::PeerSilentFor(Viewer(1), milliseconds(300)));
    EXPECT_TRUE(server->IsFull());
    EXPECT_EQ(broadcasts.Seen(), std::vector<bool>({true, true}));
}

TEST_F(ServerTest, ServedStreamsHandshakeConcurrentlyAndWaitForRoomInTurn)
{
    testsupport::SetStoredPassword("");
    options.maxConnections = 1;
    ASSERT_TRUE(Serve());
    ASSERT_TRUE(Serve());
    // Both are greeted at once. The first stays in its handshake while the second completes.
    uint8 version[RfbVersionSize];
    uint8 security[4];
    ASSERT_TRUE(Viewer(0)->ReceiveExact(version, sizeof version, 5000));
    ASSERT_TRUE(Viewer(0)->SendAll("RFB 003.003\n", RfbVersionSize));
    ASSERT_TRUE(Viewer(0)->ReceiveExact(security, sizeof security, 5000));
    ASSERT_TRUE(Handshake(Viewer(1)));
    ASSERT_TRUE(broadcasts.WaitForCount(1, milliseconds(2000)));
    EXPECT_TRUE(server->IsFull());

    // The first completes its handshake on a full server: it waits for room before
    // ServerInit, not admitted.
    const uint8 shared = 1;
    uint8 serverInit[RfbServerInitHeadSize + RfbDesktopNameSize];
    ASSERT_TRUE(Viewer(0)->SendAll(&shared, 1));
    EXPECT_TRUE(testsupport::PeerSilentFor(Viewer(0), milliseconds(300)));
    EXPECT_EQ(broadcasts.Seen(), std::vector<bool>({true}));

    server->DropOldestClient();
    EXPECT_TRUE(testsupport::PeerClosedWithin(Viewer(1), milliseconds(1000)));
    ASSERT_TRUE(Viewer(0)->ReceiveExact(serverInit, sizeof serverInit, 5000));
    ASSERT_TRUE(broadcasts.WaitForCount(3, milliseconds(2000)));
    EXPECT_EQ(broadcasts.Seen(), std::vector<bool>({true, false, true}));
    EXPECT_EQ(std::wstring(server->FirstClientAddress().text), L"127.0.0.1");
}

TEST_F(ServerTest, OneMoreThanTheHandshakeCapIsClosedAtOnce)
{
    // Silent peers: each stays in its handshake for the version's limit.
    for (uint32 i = 0; i < Server::MaxHandshakes; ++i) {
        ASSERT_TRUE(Serve()) << "stream " << i;
    }
    EXPECT_FALSE(server->WaitForHandshakeSlot(100));
    EXPECT_FALSE(Serve());
    EXPECT_TRUE(testsupport::PeerClosedWithin(viewers.back().get(), milliseconds(500)));

    // Stopping every connection ends those in their handshake too.
    server->StopAllClients();
    EXPECT_TRUE(server->WaitForClients(1000));
    EXPECT_TRUE(server->WaitForHandshakeSlot(0));
    EXPECT_TRUE(broadcasts.Seen().empty());
}

TEST_F(ServerTest, StreamsServedAfterTheStopRequestAreRefused)
{
    server->RequestStop();
    EXPECT_FALSE(Serve());
    EXPECT_TRUE(testsupport::PeerClosedWithin(Viewer(0), milliseconds(500)));
    EXPECT_TRUE(server->WaitForClients(0));
}

// A stream whose reads block until the test lets go and whose Shutdown does nothing: the
// connection thread stays inside it whatever the server does.
class StuckStream : public ByteStream {
public:
    StuckStream(std::mutex* mutex, std::condition_variable* changed, bool* released,
                std::atomic<bool>* reading, std::atomic<bool>* destroyed)
        : mutex(mutex), changed(changed), released(released), reading(reading),
          destroyed(destroyed)
    {
    }
    ~StuckStream() override { destroyed->store(true); }

    void Shutdown() override {}
    bool SendAll(const void*, int32) override { return true; }
    bool ReceiveExact(void*, int32, int32) override
    {
        reading->store(true);
        std::unique_lock<std::mutex> lock(*mutex);
        changed->wait(lock, [this] { return *released; });
        return false;
    }
    int32 LastError() const override { return ReceiveFailed; }
    int32 ReceiveTimeoutMs() const override { return 5000; }
    AddressText PeerAddressText() const override { return AddressText{L"0.0.0.0"}; }

private:
    std::mutex* mutex;
    std::condition_variable* changed;
    bool* released;
    std::atomic<bool>* reading;
    std::atomic<bool>* destroyed;
};

TEST_F(ServerTest, AConnectionThatOutlivesTheShutdownEndsAgainstWhatTheServerLeft)
{
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    std::atomic<bool> reading{false};
    std::atomic<bool> destroyed{false};
    ASSERT_TRUE(server->ServeStream(
        new StuckStream(&mutex, &changed, &released, &reading, &destroyed)));
    for (int i = 0; i < 200 && !reading.load(); ++i) {
        std::this_thread::sleep_for(milliseconds(10));
    }
    ASSERT_TRUE(reading.load()) << "the handshake never reached its first read";

    server->RequestStop();
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(server->EndConnections());
    auto waited = std::chrono::steady_clock::now() - start;
    // One bound in all: a second call and the destructor do not wait again.
    EXPECT_FALSE(server->EndConnections());
    server.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, waited + milliseconds(500));
    EXPECT_GE(waited, milliseconds(2500));
    EXPECT_FALSE(destroyed.load());

    {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
    }
    changed.notify_all();
    for (int i = 0; i < 200 && !destroyed.load(); ++i) {
        std::this_thread::sleep_for(milliseconds(10));
    }
    EXPECT_TRUE(destroyed.load());
}

TEST_F(ServerTest, DropOldestStopsTheSameOldestTwiceWhileItIsStillEnding)
{
    // A registered connection whose thread cannot end until the test lets go.
    options.maxConnections = 1;
    options.dropOldest = true;
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    std::atomic<bool> reading{false};
    std::atomic<bool> destroyed{false};
    ClientConnection* stuck = new ClientConnection(
        new StuckStream(&mutex, &changed, &released, &reading, &destroyed), server->Watcher(),
        server->ConnectionOwner());
    ASSERT_TRUE(stuck->CreateBuffer());
    ASSERT_TRUE(server->AdmitClient(stuck));
    // Stuck only once its loop is in its first read.
    for (int i = 0; i < 200 && !reading.load(); ++i) {
        std::this_thread::sleep_for(milliseconds(10));
    }
    ASSERT_TRUE(reading.load());

    // Both newcomers find it as the oldest: it is told twice, and both stay.
    ASSERT_NE(Admit(), nullptr);
    ASSERT_NE(Admit(), nullptr);
    EXPECT_EQ(broadcasts.Seen(), std::vector<bool>({true, true, true}));
    {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
    }
    changed.notify_all();
    for (int i = 0; i < 200 && !destroyed.load(); ++i) {
        std::this_thread::sleep_for(milliseconds(10));
    }
    EXPECT_TRUE(destroyed.load());
    EXPECT_TRUE(testsupport::PeerSilentFor(Viewer(0), milliseconds(300)));
    EXPECT_TRUE(testsupport::PeerSilentFor(Viewer(1), milliseconds(100)));
    EXPECT_EQ(broadcasts.Seen(), std::vector<bool>({true, true, true}));
}

TEST_F(ServerTest, DestroyingTheServerWaitsForConnectionThreads)
{
    ASSERT_NE(Admit(), nullptr);
    ASSERT_NE(Admit(), nullptr);
    server.reset();
    // Both connections were destroyed by their own threads before the destructor returned.
    EXPECT_EQ(broadcasts.Seen(), std::vector<bool>({true, true, false}));
    EXPECT_TRUE(testsupport::PeerClosedWithin(Viewer(0), milliseconds(500)));
    EXPECT_TRUE(testsupport::PeerClosedWithin(Viewer(1), milliseconds(500)));
}

}  // namespace
