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
#include "support/BlockingReads.h"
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

// A server that does not listen; viewers come in as streams served to it over loopback pairs,
// through the real pending table and admission, and stay until told to stop.
class ServerTest : public ::testing::Test {
protected:
    ServerTest() : screen("VTS_SCREEN", std::string("virtual:800x600x16")) {}

    void SetUp() override
    {
        options.maxConnections = 2;
        server.reset(new Server(&options));
        ASSERT_NE(server->Grabber(), nullptr);
        ASSERT_TRUE(server->Start(-1));
    }

    void TearDown() override { server.reset(); }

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

    // A viewer served and through its handshake (ServerInit read), or false.
    bool Admit()
    {
        return Serve() && Handshake(viewers.back().get());
    }

    TcpSocket* Viewer(size_t index) { return viewers[index].get(); }

    static bool Read(TcpSocket* viewer, void* data, int32 length)
    {
        int32 error = NoError;
        return BlockingReceive(viewer, data, length, 5000, false, &error);
    }

    // The viewer's side of a handshake without a password, through ServerInit.
    static bool Handshake(TcpSocket* viewer)
    {
        uint8 version[RfbVersionSize];
        uint8 security[4];
        uint8 serverInit[RfbServerInitHeadSize];
        // The desktop name is the host's: its length is read from ServerInit.
        uint8 name[256];
        const uint8 shared = 1;
        if (!Read(viewer, version, sizeof version) ||
            !viewer->SendAll("RFB 003.003\n", RfbVersionSize) ||
            !Read(viewer, security, sizeof security) || security[3] != 1 ||
            !viewer->SendAll(&shared, 1) || !Read(viewer, serverInit, sizeof serverInit)) {
            return false;
        }
        const uint32 nameLength = ReadBigEndian32(serverInit + 20);
        return nameLength <= sizeof name && (nameLength == 0 || Read(viewer, name, nameLength));
    }

    bool WaitForCount(uint32 count, int timeoutMs)
    {
        for (int i = 0; i < timeoutMs / 5 && server->ClientCount() != count; ++i) {
            std::this_thread::sleep_for(milliseconds(5));
        }
        return server->ClientCount() == count;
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
    server->UseFullScreenPolling();
    EXPECT_EQ(std::wstring(server->FirstClientAddress().text), L"");
    EXPECT_EQ(server->ClientCount(), 0u);
    EXPECT_TRUE(server->WaitForClients(0));

    server->SetIgnoreInput(true);
    EXPECT_TRUE(options.ignoreInput.Get());

    server->AnnounceClientState();
    EXPECT_EQ(broadcasts.Seen(), std::vector<bool>({false}));
}

TEST_F(ServerTest, AdmittedViewersAreAnnouncedAndLeaveOneByOne)
{
    ASSERT_TRUE(Admit());
    ASSERT_TRUE(Admit());
    ASSERT_TRUE(WaitForCount(2, 2000));
    EXPECT_EQ(std::wstring(server->FirstClientAddress().text), L"127.0.0.1");
    server->AnnounceClientState();
    EXPECT_EQ(broadcasts.Seen(), std::vector<bool>({true, true, true}));

    server->StopAllClients();
    EXPECT_TRUE(server->WaitForClients(5000));
    EXPECT_TRUE(testsupport::PeerClosedWithin(Viewer(0), milliseconds(1000)));
    EXPECT_TRUE(testsupport::PeerClosedWithin(Viewer(1), milliseconds(1000)));
    EXPECT_EQ(broadcasts.Seen(), std::vector<bool>({true, true, true, false}));
    EXPECT_EQ(std::wstring(server->FirstClientAddress().text), L"");
}

// Drop Connection, given again before the first one told has gone, ends the next oldest: it
// never tells the same connection twice.
TEST_F(ServerTest, DropOldestTwiceEndsTheTwoOldest)
{
    options.maxConnections = 3;
    ASSERT_TRUE(Admit());
    ASSERT_TRUE(Admit());
    ASSERT_TRUE(Admit());
    ASSERT_TRUE(WaitForCount(3, 2000));
    server->DropOldestClient();
    server->DropOldestClient();
    EXPECT_TRUE(testsupport::PeerClosedWithin(Viewer(0), milliseconds(3000)));
    EXPECT_TRUE(testsupport::PeerClosedWithin(Viewer(1), milliseconds(3000)));
    EXPECT_TRUE(testsupport::PeerSilentFor(Viewer(2), milliseconds(300)));
    EXPECT_EQ(server->ClientCount(), 1u);
}

struct FullCase {
    const char* name;
    bool holdOffWhenFull;
    bool dropOldest;
    bool newcomerAdmitted;  // at once
    bool oldestStays;
};

class FullServerTest : public ServerTest, public ::testing::WithParamInterface<FullCase> {};

// A newcomer to a full server: held off ungreeted until there is room, refused after
// ServerInit (-l), or admitted while the oldest is told to stop (-x).
TEST_P(FullServerTest, NewcomerIsServedAsTheOptionsSay)
{
    const FullCase& c = GetParam();
    options.maxConnections = 1;
    options.holdOffWhenFull = c.holdOffWhenFull;
    options.dropOldest = c.dropOldest;
    ASSERT_TRUE(Admit());
    ASSERT_TRUE(WaitForCount(1, 2000));
    ASSERT_TRUE(Serve());
    TcpSocket* newcomer = Viewer(1);
    if (c.holdOffWhenFull && !c.dropOldest) {
        // Not even greeted while the first one stays.
        EXPECT_TRUE(testsupport::PeerSilentFor(newcomer, milliseconds(300)));
        server->DropOldestClient();
        EXPECT_TRUE(testsupport::PeerClosedWithin(Viewer(0), milliseconds(3000)));
        EXPECT_TRUE(Handshake(newcomer));
        EXPECT_TRUE(WaitForCount(1, 2000));
        return;
    }
    ASSERT_TRUE(Handshake(newcomer));
    if (c.newcomerAdmitted) {
        EXPECT_TRUE(testsupport::PeerSilentFor(newcomer, milliseconds(300)));
    } else {
        EXPECT_TRUE(testsupport::PeerClosedWithin(newcomer, milliseconds(1000)));
    }
    if (c.oldestStays) {
        EXPECT_TRUE(testsupport::PeerSilentFor(Viewer(0), milliseconds(300)));
    } else {
        EXPECT_TRUE(testsupport::PeerClosedWithin(Viewer(0), milliseconds(3000)));
    }
    EXPECT_TRUE(WaitForCount(1, 2000));
}

INSTANTIATE_TEST_SUITE_P(
    Options, FullServerTest,
    ::testing::Values(FullCase{"HoldOff", true, false, false, true},
                      FullCase{"CloseWhenFull", false, false, false, true},
                      FullCase{"DropOldest", true, true, true, false}),
    [](const ::testing::TestParamInfo<FullCase>& info) { return std::string(info.param.name); });

// Handshakes that complete on a full server with hold-off are admitted in the order they
// completed, each once room is made.
TEST_F(ServerTest, CompletedHandshakesWaitForRoomInTurn)
{
    options.maxConnections = 1;
    ASSERT_TRUE(Admit());
    ASSERT_TRUE(WaitForCount(1, 2000));
    // Both newcomers are held off before their greeting; room for one greets both.
    ASSERT_TRUE(Serve());
    ASSERT_TRUE(Serve());
    EXPECT_TRUE(testsupport::PeerSilentFor(Viewer(1), milliseconds(200)));
    server->DropOldestClient();
    ASSERT_TRUE(testsupport::PeerClosedWithin(Viewer(0), milliseconds(3000)));
    uint8 version[RfbVersionSize];
    ASSERT_TRUE(Read(Viewer(1), version, sizeof version));
    ASSERT_TRUE(Read(Viewer(2), version, sizeof version));
}

TEST_F(ServerTest, StreamsServedAfterTheStopRequestAreRefused)
{
    server->RequestStop();
    EXPECT_FALSE(Serve());
    EXPECT_TRUE(testsupport::PeerClosedWithin(Viewer(0), milliseconds(1000)));
    EXPECT_TRUE(server->Shutdown());
}

TEST_F(ServerTest, DestroyingTheServerEndsEveryConnectionFirst)
{
    ASSERT_TRUE(Admit());
    ASSERT_TRUE(Admit());
    ASSERT_TRUE(WaitForCount(2, 2000));
    server.reset();
    // Both connections were destroyed by their own threads before the destructor returned.
    EXPECT_EQ(broadcasts.Seen(), std::vector<bool>({true, true, false}));
    EXPECT_TRUE(testsupport::PeerClosedWithin(Viewer(0), milliseconds(500)));
    EXPECT_TRUE(testsupport::PeerClosedWithin(Viewer(1), milliseconds(500)));
}

// A stream that behaves until its handshake is done and then blocks the connection thread in
// its reads, ignoring Shutdown, until the test lets go.
class StuckStream : public ByteStream {
public:
    StuckStream(TcpSocket* inner, std::mutex* mutex, std::condition_variable* changed,
                bool* released, std::atomic<bool>* reading, std::atomic<bool>* destroyed)
        : inner(inner), mutex(mutex), changed(changed), released(released), reading(reading),
          destroyed(destroyed)
    {
    }
    ~StuckStream() override
    {
        delete inner;
        destroyed->store(true);
    }

    SocketHandle Handle() const override { return inner->Handle(); }
    int32 Receive(uint8* buffer, int32 capacity) override
    {
        if (received < HandshakeBytes) {
            const int32 wanted = capacity < HandshakeBytes - received ? capacity
                                                                      : HandshakeBytes - received;
            const int32 got = inner->Receive(buffer, wanted);
            received += got > 0 ? got : 0;
            return got;
        }
        reading->store(true);
        std::unique_lock<std::mutex> lock(*mutex);
        changed->wait(lock, [this] { return *released; });
        return -1;
    }
    bool HasBuffered() const override { return received >= HandshakeBytes; }
    bool SendAll(const void* data, int32 length) override { return inner->SendAll(data, length); }
    void SetSendStallLimitMs(uint32 limitMs) override { inner->SetSendStallLimitMs(limitMs); }
    bool QueuedBytes(uint32* count) const override { return inner->QueuedBytes(count); }
    uint32 BytesSent() const override { return inner->BytesSent(); }
    void Shutdown() override {}
    int32 LastError() const override { return ReceiveFailed; }
    AddressText PeerAddressText() const override { return inner->PeerAddressText(); }

private:
    static const int32 HandshakeBytes = RfbVersionSize + 1;
    TcpSocket* inner;
    int32 received = 0;
    std::mutex* mutex;
    std::condition_variable* changed;
    bool* released;
    std::atomic<bool>* reading;
    std::atomic<bool>* destroyed;
};

TEST_F(ServerTest, AConnectionThatOutlivesTheShutdownEndsAgainstWhatTheServerKept)
{
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    std::atomic<bool> reading{false};
    std::atomic<bool> destroyed{false};
    testsupport::LoopbackPair pair = testsupport::MakeLoopbackPair();
    ASSERT_TRUE(pair.server && pair.client);
    ASSERT_TRUE(server->ServeStream(new StuckStream(pair.server.release(), &mutex, &changed,
                                                    &released, &reading, &destroyed)));
    ASSERT_TRUE(Handshake(pair.client.get()));
    for (int i = 0; i < 200 && !reading.load(); ++i) {
        std::this_thread::sleep_for(milliseconds(10));
    }
    ASSERT_TRUE(reading.load()) << "the message loop never reached its first read";

    server->RequestStop();
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(server->Shutdown());
    auto waited = std::chrono::steady_clock::now() - start;
    // One bound in all: a second call and the destructor do not wait again.
    EXPECT_FALSE(server->Shutdown());
    server.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, waited + milliseconds(500));
    EXPECT_GE(waited, milliseconds(2500));
    EXPECT_LT(waited, milliseconds(Server::ShutdownWaitMs + Server::CaptureAllowanceMs + 500));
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
    // Its last act against the kept registry is the "no viewer" broadcast; the recorder goes
    // only after it.
    EXPECT_TRUE(broadcasts.WaitForCount(2, milliseconds(2000)));
    EXPECT_EQ(broadcasts.Seen(), std::vector<bool>({true, false}));
}

}  // namespace
