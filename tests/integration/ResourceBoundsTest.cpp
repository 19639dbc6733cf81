// What a peer can take from the server: a viewer that stops taking what it is sent loses its
// place within the send stall limit, and peers that never finish their handshake cost no
// screen-sized memory.
#include "server/Server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "rfb/RfbMessages.h"
#include "server/ServerOptions.h"
#include "support/Environment.h"
#include "support/LoopbackPair.h"
#include "support/Process.h"
#include "support/RfbTestClient.h"
#include "support/SourceAddress.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Resident memory of this process, in bytes.
long ResidentBytes()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0;
    long resident = 0;
    statm >> size >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

class ResourceBoundsTest : public ::testing::Test {
protected:
    explicit ResourceBoundsTest(const std::string& screen = "virtual:800x480x16")
        : port(testsupport::FreeTcpPort()), portSetting("VTS_PORT", std::to_string(port)),
          screenSetting("VTS_SCREEN", screen), homeSetting("VTS_HOME", home.Path())
    {
        testsupport::EnsureSocketLibrary();
    }
    ~ResourceBoundsTest() override
    {
        if (server) {
            EXPECT_TRUE(server->Shutdown());
        }
    }

    void StartServer(uint32_t stallLimitMs)
    {
        server.reset(new Server(&options));
        server->SetSendStallLimitMs(stallLimitMs);
        ASSERT_TRUE(server->Start());
    }

    int port;
    testsupport::TempDir home;
    testsupport::ScopedEnvironment portSetting;
    testsupport::ScopedEnvironment screenSetting;
    testsupport::ScopedEnvironment homeSetting;
    ServerOptions options;
    std::unique_ptr<Server> server;
};

struct StalledCase {
    const char* name;
    int32_t encoding;
    // The viewer keeps asking (its requests were on their way) while it takes nothing.
    bool keepsRequesting;
};

class StalledViewerTest : public ResourceBoundsTest,
                          public ::testing::WithParamInterface<StalledCase> {};

// The viewer asks for the whole screen and then takes nothing more (a suspended app): what
// it was sent fits the system's buffers, so no send waits, and still it is ended within the
// limit and its place goes to the next viewer.
TEST_P(StalledViewerTest, IsEndedWithinTheStallLimitAndFreesItsPlace)
{
    const uint32_t limitMs = 2000;
    options.maxConnections = 1;
    StartServer(limitMs);

    testsupport::RfbTestClient frozen;
    frozen.SetReceiveBufferBytes(4096);
    ASSERT_TRUE(frozen.Connect(port));
    ASSERT_TRUE(frozen.Handshake());
    ASSERT_TRUE(frozen.SendSetEncodings({GetParam().encoding}));
    ASSERT_TRUE(frozen.SendFullUpdateRequest(false));
    const auto start = Clock::now();
    // Not a byte is read from here on.
    // The viewer's own system takes small updates until its buffers are full; the limit
    // counts from there.
    auto end = start + milliseconds(limitMs + 6000);
    while (server->ClientCount() > 0 && Clock::now() < end) {
        if (GetParam().keepsRequesting) {
            // Each asks for the whole screen again, so the system's buffers fill quickly.
            frozen.SendFullUpdateRequest(false);
        }
        std::this_thread::sleep_for(milliseconds(20));
    }
    EXPECT_EQ(server->ClientCount(), 0u);
    EXPECT_LT(Clock::now() - start, milliseconds(limitMs + 4000));

    testsupport::RfbTestClient next;
    ASSERT_TRUE(next.Connect(port));
    ASSERT_TRUE(next.Handshake());
    ASSERT_TRUE(next.SendFullUpdateRequest(false));
    EXPECT_TRUE(next.ReadUpdate());
}

INSTANTIATE_TEST_SUITE_P(
    Encodings, StalledViewerTest,
    ::testing::Values(StalledCase{"Hextile", RfbEncodingHextile, false},
                      StalledCase{"Zrle", 16, false},
                      StalledCase{"HextileStillAsking", RfbEncodingHextile, true},
                      StalledCase{"ZrleStillAsking", 16, true}),
    [](const ::testing::TestParamInfo<StalledCase>& info) { return std::string(info.param.name); });

class PendingMemoryTest : public ResourceBoundsTest {
protected:
    PendingMemoryTest() : ResourceBoundsTest("virtual:1024x768x32") {}
};

// A 1024x768x32 screen is 3 MB; a connection admitted holds a few times that. Sixteen peers in
// their handshake hold none of it.
TEST_F(PendingMemoryTest, SilentPeersCostNoScreenSizedMemory)
{
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    // The sanitizer's shadow and bookkeeping grow the resident size with every allocation
    // several times over: it says nothing about the server's own memory there.
    GTEST_SKIP() << "resident size is not measured under a sanitizer";
#endif
    StartServer(20000);
    // The shared picture is taken once the first look has run.
    std::this_thread::sleep_for(milliseconds(500));
    const long before = ResidentBytes();
    std::vector<std::unique_ptr<testsupport::RfbTestClient>> peers;
    for (int i = 0; i < 16; ++i) {
        peers.emplace_back(new testsupport::RfbTestClient);
        ASSERT_TRUE(peers.back()->ConnectFrom(testsupport::LoopbackSource(i), port));
    }
    auto end = Clock::now() + milliseconds(3000);
    while (server->PendingCount() < 16 && Clock::now() < end) {
        std::this_thread::sleep_for(milliseconds(10));
    }
    ASSERT_EQ(server->PendingCount(), 16u);
    const long grown = ResidentBytes() - before;
    EXPECT_LT(grown, 3L * 1024 * 768) << "grown by " << grown << " bytes";
}

}  // namespace
