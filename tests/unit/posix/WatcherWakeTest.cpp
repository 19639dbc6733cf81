// The watcher wakes a waiting connection only when it publishes something after what that
// connection has seen, once per registration, and never after the connection forgot its waker.
// The looks are driven by the test; the watcher's thread is never started.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/Socket.h"
#include "screen/ChangeWatcher.h"
#include "screen/ScreenGrabber.h"
#include "support/Environment.h"

namespace {

namespace fs = std::filesystem;

class WatcherWakeTest : public ::testing::Test {
protected:
    static const int W = 64;
    static const int H = 32;

    WatcherWakeTest()
        : path((fs::temp_directory_path() /
                ("vts-watcherwake-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                 "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name()))
                   .string()),
          pixels(size_t(W) * H * 4, 0x20)
    {
        for (size_t i = 3; i < pixels.size(); i += 4) {
            pixels[i] = 0;
        }
        Write();
        screen = std::make_unique<testsupport::ScopedEnvironment>(
            "VTS_SCREEN", "file:" + path + ":" + std::to_string(W) + "x" + std::to_string(H) + "x32");
        grabber = std::make_unique<ScreenGrabber>(false);
        watcher = std::make_unique<ChangeWatcher>(grabber.get());
        watcher->KeepPolling();
        watcher->Look(true);
        waker = SocketCreateWaker();
    }
    ~WatcherWakeTest() override
    {
        watcher->ForgetWaker(waker);
        SocketClose(waker);
        watcher.reset();
        grabber.reset();
        std::error_code ignored;
        fs::remove(path, ignored);
    }

    void Write()
    {
        std::FILE* f = std::fopen(path.c_str(), written ? "r+b" : "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(pixels.data(), 1, pixels.size(), f);
        std::fclose(f);
        written = true;
    }
    // A change, and the complete look that finds it.
    void ChangeAndLook()
    {
        pixels[(size_t(5) * W + 7) * 4] ^= 0xFF;
        Write();
        watcher->KeepPolling();
        watcher->Look(true);
    }
    // Whether the waker was woken; it is quiet again afterwards.
    bool Woken()
    {
        const bool woken = SocketWaitReadable(waker, 0) == 1;
        SocketDrainWaker(waker);
        return woken;
    }

    std::string path;
    std::vector<uint8_t> pixels;
    bool written = false;
    std::unique_ptr<testsupport::ScopedEnvironment> screen;
    std::unique_ptr<ScreenGrabber> grabber;
    std::unique_ptr<ChangeWatcher> watcher;
    SocketHandle waker = SocketNone;
};

TEST_F(WatcherWakeTest, WakesOnceAtTheNextPublication)
{
    ASSERT_NE(waker, SocketNone);
    ASSERT_TRUE(watcher->WakeAtPublish(waker, watcher->Generation()));
    EXPECT_FALSE(Woken());
    // A look that finds nothing publishes nothing.
    watcher->Look(true);
    EXPECT_FALSE(Woken());
    ChangeAndLook();
    EXPECT_TRUE(Woken());
    // Forgotten once woken: the next publication wakes nobody.
    ChangeAndLook();
    EXPECT_FALSE(Woken());
}

TEST_F(WatcherWakeTest, WakesAtOnceWhenSomethingWasPublishedAfterWhatWasSeen)
{
    ASSERT_NE(waker, SocketNone);
    const uint32 seen = watcher->Generation();
    ChangeAndLook();
    ASSERT_NE(watcher->Generation(), seen);
    ASSERT_TRUE(watcher->WakeAtPublish(waker, seen));
    EXPECT_TRUE(Woken());
}

TEST_F(WatcherWakeTest, AForgottenWakerIsNeverTouched)
{
    ASSERT_NE(waker, SocketNone);
    ASSERT_TRUE(watcher->WakeAtPublish(waker, watcher->Generation()));
    // Registering twice keeps one entry.
    ASSERT_TRUE(watcher->WakeAtPublish(waker, watcher->Generation()));
    watcher->ForgetWaker(waker);
    ChangeAndLook();
    EXPECT_FALSE(Woken());
}

}  // namespace
