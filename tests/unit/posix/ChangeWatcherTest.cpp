// The shared change watcher on a file screen that the tests rewrite in place: what its sparse
// looks find and how soon, what the complete comparison catches, and what connections are
// handed. The tests drive the looks themselves; the watcher's thread is never started.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "geometry/RectList.h"
#include "geometry/Region.h"
#include "screen/ChangeWatcher.h"
#include "screen/ScreenGrabber.h"
#include "support/Environment.h"
#include "support/Process.h"

namespace {

using Pixels = std::vector<uint8_t>;

bool Contains(const Region& region, int x, int y)
{
    Region pixel;
    pixel.AddRect(MakeRect(x, y, x + 1, y + 1));
    pixel.Subtract(region);
    return pixel.IsEmpty();
}

class ChangeWatcherTest : public ::testing::Test {
protected:
    // 100 x 70: the last tile column and the last tile row are partial.
    static const int W = 100;
    static const int H = 70;

    ChangeWatcherTest() : pixels(size_t(W) * H * 4, 0)
    {
        for (size_t i = 0; i < pixels.size(); ++i) {
            // The fourth byte of a 32-bit pixel is not colour: the display gives it as 0.
            pixels[i] = i % 4 == 3 ? 0 : uint8_t(i * 7 + i / 400);
        }
        Write();
        screen.reset(new testsupport::ScopedEnvironment(
            "VTS_SCREEN", "file:" + path + ":" + std::to_string(W) + "x" + std::to_string(H) + "x32"));
        grabber.reset(new ScreenGrabber(false));
        watcher.reset(new ChangeWatcher(grabber.get()));
        watcher->KeepPolling();
        watcher->Look(true);
        seen = watcher->Generation();
    }

    // In place, as a display's memory changes.
    void Write()
    {
        std::FILE* f = std::fopen(path.c_str(), pixels.empty() ? "wb" : (exists ? "r+b" : "wb"));
        ASSERT_NE(f, nullptr);
        std::fwrite(pixels.data(), 1, pixels.size(), f);
        std::fclose(f);
        exists = true;
    }

    void Flip(int x, int y)
    {
        pixels[(size_t(y) * W + x) * 4] ^= 0xFF;
        Write();
    }

    // The sparse looks it takes until the pixel is published (at most limit).
    int LooksUntilSeen(int x, int y, int limit)
    {
        for (int n = 1; n <= limit; ++n) {
            watcher->Look(false);
            Region changes;
            watcher->TakeChanges(&seen, true, &changes);
            if (Contains(changes, x, y)) {
                return n;
            }
        }
        return limit + 1;
    }

    Pixels Picture()
    {
        Pixels out(pixels.size(), 0xEE);
        RectList all;
        all.Add(MakeRect(0, 0, W, H));
        watcher->CopyPicture(&all, out.data());
        return out;
    }

    testsupport::TempDir dir;
    const std::string path = dir.Path() + "/screen";
    bool exists = false;
    Pixels pixels;
    std::unique_ptr<testsupport::ScopedEnvironment> screen;
    std::unique_ptr<ScreenGrabber> grabber;
    std::unique_ptr<ChangeWatcher> watcher;
    uint32_t seen = 0;
};

const int SparseLooksToCoverAll = 32 / ChangeWatcher::IdleSampleRows;

TEST_F(ChangeWatcherTest, TheFirstCompleteLookTakesTheWholeScreen)
{
    EXPECT_EQ(Picture(), pixels);
    uint32_t looks = 0;
    uint32_t read = 0;
    watcher->Statistics(&looks, &read);
    EXPECT_EQ(looks, 1u);
    EXPECT_EQ(read, uint32_t(W * H));
}

TEST_F(ChangeWatcherTest, AOnePixelChangeOnAnyRowIsFoundWithinOneRoundOfSparseLooks)
{
    // Every row (so every offset of the sampling order, in full and partial tile rows), at
    // both screen edges and both sides of the tile edges.
    const int columns[] = {0, 31, 32, 63, 64, W - 1};
    for (int y = 0; y < H; ++y) {
        for (int x : columns) {
            Flip(x, y);
            ASSERT_LE(LooksUntilSeen(x, y, SparseLooksToCoverAll), SparseLooksToCoverAll)
                << x << "," << y;
        }
    }
    EXPECT_EQ(Picture(), pixels);
}

TEST_F(ChangeWatcherTest, ASparseLookReadsOnlyItsSampleWhenNothingChanged)
{
    uint32_t looks0 = 0;
    uint32_t read0 = 0;
    watcher->Statistics(&looks0, &read0);
    watcher->Look(false);
    uint32_t looks1 = 0;
    uint32_t read1 = 0;
    watcher->Statistics(&looks1, &read1);
    EXPECT_EQ(looks1, looks0 + 1);
    // At most ActiveSampleRows scanlines of each of the three tile rows (fewer in the partial one).
    EXPECT_LE(read1 - read0, uint32_t(3 * ChangeWatcher::ActiveSampleRows * W));
    EXPECT_GT(read1 - read0, 0u);
    EXPECT_EQ(watcher->Generation(), seen) << "nothing published";
}

TEST_F(ChangeWatcherTest, TheCompleteComparisonLeavesNothingUndelivered)
{
    // Scattered changes, some on rows the next sparse look does not sample.
    for (int i = 0; i < 200; ++i) {
        const int x = (i * 37) % W;
        const int y = (i * 53) % H;
        pixels[(size_t(y) * W + x) * 4 + 1] += 1;
    }
    Write();
    watcher->Look(true);
    Region changes;
    watcher->TakeChanges(&seen, true, &changes);
    EXPECT_EQ(Picture(), pixels);
    for (int i = 0; i < 200; ++i) {
        EXPECT_TRUE(Contains(changes, (i * 37) % W, (i * 53) % H)) << i;
    }
}

TEST_F(ChangeWatcherTest, ReportedRectanglesAreCapturedAndPublishedApart)
{
    Flip(10, 10);
    Flip(90, 60);
    // A watcher that no connection asked to poll reads nothing but reports.
    watcher.reset(new ChangeWatcher(grabber.get()));
    watcher->Look(true);
    uint32_t looks = 0;
    uint32_t read = 0;
    watcher->Statistics(&looks, &read);
    EXPECT_EQ(read, 0u);

    uint32_t mine = watcher->Generation();
    watcher->Report(MakeRect(5, 5, 20, 20));
    watcher->Look(false);
    Region reportedOnly;
    watcher->TakeChanges(&mine, false, &reportedOnly);
    EXPECT_TRUE(Contains(reportedOnly, 10, 10));
    EXPECT_TRUE(Contains(reportedOnly, 5, 5)) << "the whole reported rectangle is handed on";
    EXPECT_FALSE(Contains(reportedOnly, 90, 60));
    const Pixels picture = Picture();
    EXPECT_EQ(picture[(size_t(10) * W + 10) * 4], pixels[(size_t(10) * W + 10) * 4]);
}

TEST_F(ChangeWatcherTest, AConnectionFarBehindIsGivenTheWholeScreen)
{
    uint32_t old = seen;
    for (int i = 0; i < ChangeWatcher::GenerationsKept + 1; ++i) {
        Flip(i % W, 0);
        watcher->Look(true);
    }
    Region changes;
    watcher->TakeChanges(&old, true, &changes);
    EXPECT_TRUE(Contains(changes, 0, 0));
    EXPECT_TRUE(Contains(changes, W - 1, H - 1));
    EXPECT_EQ(old, watcher->Generation());
    // Up to date now: nothing more.
    Region none;
    watcher->TakeChanges(&old, true, &none);
    EXPECT_TRUE(none.IsEmpty());
}

TEST_F(ChangeWatcherTest, TheSampleOrderCoversEveryOffsetInOneRound)
{
    std::vector<int> seenOffsets(32, 0);
    for (uint32_t i = 0; i < 32; ++i) {
        ++seenOffsets[size_t(ChangeWatcher::SampleOffset(i))];
    }
    for (int n : seenOffsets) {
        EXPECT_EQ(n, 1);
    }
}

}  // namespace
