// The change watcher's schedule on a simulated clock: how soon the first change after a quiet
// period is found, and what a small area that changes again and again (a blinking caret)
// costs. The tests turn the schedule themselves (LookIfDue); the thread is never started.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "geometry/Region.h"
#include "screen/ChangeWatcher.h"
#include "screen/ScreenGrabber.h"
#include "support/Environment.h"
#include "support/Process.h"

namespace {

uint32_t simulatedNow = 0;

uint32 SimulatedTicks()
{
    return simulatedNow;
}

bool Contains(const Region& region, int x, int y)
{
    Region pixel;
    pixel.AddRect(MakeRect(x, y, x + 1, y + 1));
    pixel.Subtract(region);
    return pixel.IsEmpty();
}

class ChangeWatcherScheduleTest : public ::testing::Test {
protected:
    static const int W = 320;
    static const int H = 256;
    static const int TileRows = H / 32;
    static const int StepMs = 5;

    ChangeWatcherScheduleTest() : pixels(size_t(W) * H * 4, 0)
    {
        simulatedNow = 0xFFFFF000u;  // wraps during the test
        Write();
        screen.reset(new testsupport::ScopedEnvironment(
            "VTS_SCREEN", "file:" + path + ":" + std::to_string(W) + "x" + std::to_string(H) + "x32"));
        grabber.reset(new ScreenGrabber(false));
        watcher.reset(new ChangeWatcher(grabber.get(), &SimulatedTicks));
        Advance(StepMs);
        seen = watcher->Generation();
    }

    void Write()
    {
        std::FILE* f = std::fopen(path.c_str(), written ? "r+b" : "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(pixels.data(), 1, pixels.size(), f);
        std::fclose(f);
        written = true;
    }

    // Inverts w x h pixels at (x, y): a glyph typed or a caret shown or hidden.
    void Paint(int x, int y, int w, int h)
    {
        for (int row = y; row < y + h; ++row) {
            for (int column = x; column < x + w; ++column) {
                pixels[(size_t(row) * W + column) * 4 + 1] ^= 0xFF;
            }
        }
        Write();
    }

    // Runs the schedule for ms of simulated time, a viewer asking for polling all along.
    void Advance(int ms)
    {
        for (int t = 0; t < ms; t += StepMs) {
            simulatedNow += StepMs;
            watcher->KeepPolling();
            watcher->LookIfDue();
        }
    }

    // Simulated milliseconds until (x, y) is published, at most limitMs (limitMs + 1: never).
    int MsUntilPublished(int x, int y, int limitMs)
    {
        for (int t = StepMs; t <= limitMs; t += StepMs) {
            Advance(StepMs);
            Region changes;
            watcher->TakeChanges(&seen, true, &changes);
            if (Contains(changes, x, y)) {
                return t;
            }
        }
        return limitMs + 1;
    }

    uint32_t PixelsRead()
    {
        uint32 looks = 0;
        uint32 read = 0;
        watcher->Statistics(&looks, &read);
        return read;
    }

    testsupport::TempDir dir;
    const std::string path = dir.Path() + "/screen";
    bool written = false;
    std::vector<uint8_t> pixels;
    std::unique_ptr<testsupport::ScopedEnvironment> screen;
    std::unique_ptr<ScreenGrabber> grabber;
    std::unique_ptr<ChangeWatcher> watcher;
    uint32_t seen = 0;
};

TEST_F(ChangeWatcherScheduleTest, AChangeAfterAQuietPeriodIsFoundWithinTheActivePace)
{
    // Glyph-sized changes (8 x 16) at every kind of place in a tile row, each after a pause
    // long enough for the watcher to go idle and to forget the tiles changed before.
    const int places[][2] = {{0, 0}, {40, 5}, {100, 16}, {170, 17}, {250, 31}, {300, 48},
                             {12, 100}, {77, 150}, {200, 199}, {312, 240}};
    for (const auto& place : places) {
        Advance(ChangeWatcher::RepeatWindowMs + 500);
        ASSERT_EQ(watcher->SampleRowsNow(), int(ChangeWatcher::IdleSampleRows)) << "idle by now";
        Paint(place[0], place[1], 8, 16);
        EXPECT_LE(MsUntilPublished(place[0], place[1], 2000), int(ChangeWatcher::ActiveIntervalMs))
            << place[0] << "," << place[1];
    }
}

TEST_F(ChangeWatcherScheduleTest, ABlinkingCaretDoesNotKeepTheDenseSampleButTypingDoes)
{
    // What the dense sample alone would read in a second of looks at the active pace.
    const uint32_t denseReadsPerSecond =
        (1000 / ChangeWatcher::ActiveIntervalMs) * ChangeWatcher::ActiveSampleRows * TileRows * W;
    struct Case {
        const char* name;
        bool moves;  // typing: every change lands in another tile
    };
    for (const Case c : {Case{"caret", false}, Case{"typing", true}}) {
        int denseTurns = 0;
        uint32_t readAfterWarmUp = 0;
        const int blinks = 16;
        for (int i = 0; i < blinks; ++i) {
            const int x = c.moves ? 8 + (i % 9) * 34 : 100;
            const int y = c.moves ? 4 + (i / 9) * 64 : 70;
            Paint(x, y, 2, 20);
            const int found = MsUntilPublished(x, y, 500);
            EXPECT_LE(found, int(ChangeWatcher::ActiveIntervalMs)) << c.name << " " << i;
            if (i == 3) {
                readAfterWarmUp = PixelsRead();
            }
            for (int t = found; t < 500; t += StepMs) {
                Advance(StepMs);
                if (i >= 4 && watcher->SampleRowsNow() == int(ChangeWatcher::ActiveSampleRows)) {
                    ++denseTurns;
                }
            }
        }
        const double seconds = (blinks - 4) * 0.5;
        const double readsPerSecond = (PixelsRead() - readAfterWarmUp) / seconds;
        if (c.moves) {
            EXPECT_GT(denseTurns, 0) << "typing keeps the dense sample";
            EXPECT_GT(readsPerSecond, 0.9 * denseReadsPerSecond);
        } else {
            EXPECT_EQ(denseTurns, 0) << "the caret's repeated changes are not activity";
            EXPECT_LT(readsPerSecond, 0.75 * denseReadsPerSecond);
        }
        Advance(ChangeWatcher::RepeatWindowMs + 500);
    }
}

}  // namespace

// While a connection streams (continuous updates) and the screen is active, looks come at the
// streaming pace; without it at the active pace; idle, neither speeds the thin sample up.
TEST_F(ChangeWatcherScheduleTest, StreamingViewersGetTheFasterActivePace)
{
    struct Case {
        bool streaming;
        uint32_t looksPerSecond;
    };
    const Case cases[] = {{false, 1000 / ChangeWatcher::ActiveIntervalMs},
                          {true, 1000 / ChangeWatcher::StreamingIntervalMs}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.streaming ? "streaming" : "not streaming");
        Advance(ChangeWatcher::RepeatWindowMs + 500);
        uint32 looksBefore = 0;
        uint32 read = 0;
        // A change somewhere new every 50 ms keeps the screen active for a second.
        watcher->Statistics(&looksBefore, &read);
        for (int i = 0; i < 20; ++i) {
            Paint((i * 37) % (W - 8), (i * 53) % (H - 16), 8, 16);
            for (int t = 0; t < 50; t += StepMs) {
                if (c.streaming) {
                    watcher->KeepStreaming();
                }
                Advance(StepMs);
            }
        }
        uint32 looksAfter = 0;
        watcher->Statistics(&looksAfter, &read);
        const uint32_t looks = looksAfter - looksBefore;
        // A few dense looks that follow a thin one's find come on top of the pace.
        EXPECT_GE(looks, c.looksPerSecond - 2);
        EXPECT_LE(looks, c.looksPerSecond + 7);
    }
}
