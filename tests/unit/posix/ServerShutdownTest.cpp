// The shutdown's bound against platform calls that hang: a name lookup that never answers
// and a screen whose every capture takes seconds.
#include "server/Server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "platform/posix/ClipboardTesting.h"
#include "platform/posix/PosixDisplayTesting.h"
#include "server/ServerOptions.h"
#include "support/Environment.h"
#include "support/LoopbackPair.h"
#include "support/Process.h"
#include "support/RfbTestClient.h"

namespace {

using std::chrono::milliseconds;

bool HangingResolver(const char*, uint32*)
{
    std::this_thread::sleep_for(std::chrono::seconds(30));
    return false;
}

// Threads stuck in what the platform may never finish: a name lookup, a slow capture. The
// shutdown is bounded all the same, and nothing is freed under a thread that still runs.
TEST(ServerShutdownTest, EndsWithinTheBoundWhateverPlatformCallsHang)
{
    testsupport::ScopedEnvironment screen("VTS_SCREEN", std::string("virtual:320x200x16"));
    testsupport::EnsureSocketLibrary();
    ServerOptions options;
    {
        Server server(&options);
        server.SetNameResolver(&HangingResolver);
        ASSERT_TRUE(server.Start(0));
        ViewerAddress address{"viewer.invalid", 5500};
        ASSERT_TRUE(server.CallViewer(address, true));
        // A viewer keeps the watcher looking.
        testsupport::RfbTestClient viewer;
        ASSERT_TRUE(viewer.Connect(server.RfbPort()));
        ASSERT_TRUE(viewer.Handshake());
        ASSERT_TRUE(viewer.SendFullUpdateRequest(false));
        ASSERT_TRUE(viewer.ReadUpdate());
        // Every look from now on takes two seconds.
        PosixDisplayDelayBlockTransfers(2000);
        ASSERT_TRUE(viewer.SendFullUpdateRequest(true));
        // Long enough for the watcher to be inside one of those looks.
        std::this_thread::sleep_for(milliseconds(1200));
        server.RequestStop();
        const auto start = std::chrono::steady_clock::now();
        server.Shutdown();
        EXPECT_LT(std::chrono::steady_clock::now() - start,
                  milliseconds(Server::ShutdownWaitMs + Server::CaptureAllowanceMs + 500));
    }
    PosixDisplayDelayBlockTransfers(0);
}

// Every clipboard call hangs from the moment the hook is set until the test lets go, as one
// does on a device whose clipboard owner never answers.
std::mutex clipboardMutex;
std::condition_variable clipboardChanged;
bool clipboardReleased = false;
std::atomic<bool> clipboardHeld{false};

void HangingClipboard(PosixClipboardCall)
{
    clipboardHeld = true;
    std::unique_lock<std::mutex> lock(clipboardMutex);
    clipboardChanged.wait(lock, [] { return clipboardReleased; });
}

TEST(ServerShutdownTest, AClipboardCallThatNeverReturnsHoldsNeitherViewersNorTheExit)
{
    testsupport::TempDir dir;
    testsupport::ScopedEnvironment clipboard("VTS_CLIPBOARD", dir.Path() + "/clipboard");
    testsupport::ScopedEnvironment screen("VTS_SCREEN", std::string("virtual:320x200x16"));
    testsupport::EnsureSocketLibrary();
    ServerOptions options;
    PosixClipboardSetHook(&HangingClipboard);
    {
        Server server(&options);
        ASSERT_TRUE(server.Start(0));
        for (int i = 0; i < 300 && !clipboardHeld; ++i) {
            std::this_thread::sleep_for(milliseconds(10));
        }
        ASSERT_TRUE(clipboardHeld.load());
        // A viewer's cut text while the watcher hangs: the viewer is served on.
        testsupport::RfbTestClient viewer;
        ASSERT_TRUE(viewer.Connect(server.RfbPort()));
        ASSERT_TRUE(viewer.Handshake());
        ASSERT_TRUE(viewer.SendClientCutText("copied"));
        ASSERT_TRUE(viewer.SendFullUpdateRequest(false));
        EXPECT_TRUE(viewer.ReadUpdate());
        server.RequestStop();
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(server.Shutdown());
        EXPECT_LT(std::chrono::steady_clock::now() - start,
                  milliseconds(Server::ShutdownWaitMs + Server::CaptureAllowanceMs + 500));
    }
    // The watcher kept for good finishes its call and ends without touching what went.
    {
        std::lock_guard<std::mutex> lock(clipboardMutex);
        clipboardReleased = true;
    }
    clipboardChanged.notify_all();
    std::this_thread::sleep_for(milliseconds(200));
    PosixClipboardSetHook(nullptr);
}

}  // namespace
