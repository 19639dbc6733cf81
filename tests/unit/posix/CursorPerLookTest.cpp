// The system's cursor is read once a look of the change watcher, for all viewers at once, not
// once a viewer's update; a new shape reaches every viewer, without a change on the screen to
// carry it, and before the pixels of the update that follows it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "screen/ChangeWatcher.h"
#include "screen/CursorSource.h"
#include "screen/ScreenGrabber.h"
#include "support/ClientConnectionHarness.h"
#include "support/Environment.h"
#include "support/Process.h"
#include "support/RfbTestClient.h"

using testsupport::ClientConnectionHarness;
using testsupport::RfbTestClient;
using testsupport::ScopedEnvironment;

namespace {

using Clock = std::chrono::steady_clock;

const int Width = 64;
const int Height = 48;
const int32_t RichCursor = -239;

// The "system" of this test: two cursors told apart by their side, and which one it shows.
std::atomic<int> systemAsked{0};
std::atomic<int> shown{0};
const int CursorSides[2] = {5, 9};
int tokens[2];

const void* CountedCurrentCursor()
{
    ++systemAsked;
    return &tokens[shown.load()];
}

bool ReadTestCursor(const void* cursor, CursorBitmaps* out)
{
    const int side = CursorSides[cursor == &tokens[0] ? 0 : 1];
    out->width = side;
    out->height = side;
    out->hotX = 1;
    out->hotY = 2;
    out->hasColour = false;
    out->hasAlpha = false;
    std::memset(out->andMask, 0, sizeof out->andMask);    // opaque everywhere
    std::memset(out->xorMask, 0xFF, sizeof out->xorMask);  // white
    return true;
}

const CursorReader TestReader = {&CountedCurrentCursor, &ReadTestCursor};

void WriteScreen(const std::string& path, uint8_t shade)
{
    std::vector<uint8_t> pixels(size_t(Width) * Height * 4);
    for (size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = uint8_t(i * 7 + shade);
    }
    const std::string temporary = path + ".new";
    {
        std::ofstream out(temporary, std::ios::binary);
        out.write(reinterpret_cast<const char*>(pixels.data()), std::streamsize(pixels.size()));
    }
    ASSERT_EQ(std::rename(temporary.c_str(), path.c_str()), 0);
}

bool IsCursor(const RfbTestClient::ReceivedRect& rect) { return rect.encoding == RichCursor; }

uint32_t Looks(ChangeWatcher& watcher)
{
    uint32_t looks = 0;
    uint32_t pixels = 0;
    watcher.Statistics(&looks, &pixels);
    return looks;
}

TEST(CursorPerLook, TheSystemIsAskedOnceALookForAllViewersAndEveryViewerGetsEachNewShape)
{
    testsupport::SetStoredPassword("");
    testsupport::TempDir dir;
    const std::string path = dir.Path() + "/screen";
    WriteScreen(path, 0);
    ScopedEnvironment screen("VTS_SCREEN", "file:" + path + ":" + std::to_string(Width) + "x" +
                                               std::to_string(Height) + "x32");
    shown = 0;
    ScreenGrabber grabber(false);
    CursorSource cursor(CursorStyleDot, &TestReader);
    ChangeWatcher watcher(&grabber);
    watcher.WatchCursor(&cursor);
    watcher.StartLooking();

    const int viewerCount = 8;
    struct Viewer {
        std::unique_ptr<ClientConnectionHarness> harness;
        RfbTestClient client;
    };
    std::vector<Viewer> viewers(viewerCount);
    for (Viewer& v : viewers) {
        v.harness.reset(new ClientConnectionHarness(&watcher, &cursor));
        ASSERT_TRUE(v.harness->Connect(&v.client));
        ASSERT_TRUE(v.client.SendSetEncodings({0, RichCursor}));
        ASSERT_TRUE(v.client.SendFullUpdateRequest(false));
        ASSERT_TRUE(v.client.ReadUpdate());
        ASSERT_EQ(v.client.cursors.size(), 1u);
        EXPECT_EQ(v.client.cursors[0].w, CursorSides[0]);
        EXPECT_EQ(v.client.cursors[0].hotY, 2);
    }

    // Many updates to every viewer; the system is asked at most once a look (the looks at
    // either end may be counted on one side only).
    const uint32_t looksBefore = Looks(watcher);
    const int askedBefore = systemAsked.load();
    const int rounds = 20;
    for (int round = 0; round < rounds; ++round) {
        for (Viewer& v : viewers) {
            ASSERT_TRUE(v.client.SendFullUpdateRequest(false));
            ASSERT_TRUE(v.client.ReadUpdate());
        }
    }
    const int asked = systemAsked.load() - askedBefore;
    const uint32_t looks = Looks(watcher) - looksBefore;
    EXPECT_LE(uint32_t(asked), looks + 2) << rounds * viewerCount << " updates";
    for (Viewer& v : viewers) {
        EXPECT_EQ(v.client.cursors.size(), 1u) << "the same shape is sent once";
    }

    // A new shape alone wakes every viewer that waits for a change.
    for (Viewer& v : viewers) {
        ASSERT_TRUE(v.client.SendFullUpdateRequest(true));
    }
    shown = 1;
    for (Viewer& v : viewers) {
        ASSERT_TRUE(v.client.ReadUpdate());
        ASSERT_EQ(v.client.cursors.size(), 2u);
        EXPECT_EQ(v.client.cursors[1].w, CursorSides[1]);
    }

    // A new shape and then new pixels: the shape goes out no later than the update that
    // brings the pixels, and before them within that update.
    for (Viewer& v : viewers) {
        ASSERT_TRUE(v.client.SendFullUpdateRequest(true));
    }
    shown = 0;
    WriteScreen(path, 99);
    for (Viewer& v : viewers) {
        bool shapeSeen = false;
        bool pixelsSeen = false;
        for (int update = 0; update < 10 && !pixelsSeen; ++update) {
            ASSERT_TRUE(v.client.ReadUpdate());
            for (size_t i = 0; i < v.client.lastRects.size(); ++i) {
                if (IsCursor(v.client.lastRects[i])) {
                    shapeSeen = true;
                } else {
                    EXPECT_TRUE(shapeSeen) << "pixels before the new shape";
                    pixelsSeen = true;
                }
            }
            if (!pixelsSeen) {
                ASSERT_TRUE(v.client.SendFullUpdateRequest(true));
            }
        }
        EXPECT_TRUE(pixelsSeen);
        ASSERT_EQ(v.client.cursors.size(), 3u);
        EXPECT_EQ(v.client.cursors[2].w, CursorSides[0]);
    }
    viewers.clear();
}

// Looks on the test's thread: each asks the system once, and a new shape alone advances the
// published generation while a look that finds nothing new publishes nothing.
TEST(CursorPerLook, EachLookAsksOnceAndPublishesANewShapeAlone)
{
    testsupport::TempDir dir;
    const std::string path = dir.Path() + "/screen";
    WriteScreen(path, 0);
    ScopedEnvironment screen("VTS_SCREEN", "file:" + path + ":" + std::to_string(Width) + "x" +
                                               std::to_string(Height) + "x32");
    shown = 0;
    ScreenGrabber grabber(false);
    CursorSource cursor(CursorStyleDot, &TestReader);
    ChangeWatcher watcher(&grabber);
    watcher.WatchCursor(&cursor);
    watcher.KeepPolling();
    watcher.Look(true);
    uint32_t seen = 0;
    CursorShape shape;
    ASSERT_TRUE(cursor.TakeIfChanged(&seen, &shape));
    EXPECT_EQ(shape.width, CursorSides[0]);

    struct Step {
        int shows;
        bool published;
    };
    for (const Step& step : {Step{0, false}, Step{1, true}, Step{1, false}, Step{0, true}}) {
        shown = step.shows;
        const int asked = systemAsked.load();
        const uint32_t generation = watcher.Generation();
        watcher.Look(false);
        EXPECT_EQ(systemAsked.load() - asked, 1);
        EXPECT_EQ(watcher.Generation() != generation, step.published) << step.shows;
        EXPECT_EQ(cursor.TakeIfChanged(&seen, &shape), step.published);
        if (step.published) {
            EXPECT_EQ(shape.width, CursorSides[step.shows]);
        }
    }
}

}  // namespace
