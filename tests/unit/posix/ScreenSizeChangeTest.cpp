// The change watcher following a new size of the display: the grabber and the picture are
// made again, the picture holds the new screen at once and all of it is published, and an
// area of the old size read afterwards stays inside the new picture.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "geometry/Region.h"
#include "platform/posix/HostScreenSize.h"
#include "screen/ChangeWatcher.h"
#include "screen/ScreenGrabber.h"
#include "support/Environment.h"
#include "support/Process.h"

namespace {

using Pixels = std::vector<uint8_t>;

Pixels Pattern(int w, int h, int seed)
{
    Pixels out(size_t(w) * h * 4, 0);
    for (size_t i = 0; i < out.size(); ++i) {
        out[i] = i % 4 == 3 ? 0 : uint8_t(i * 13 + seed + i / (size_t(w) * 4));
    }
    return out;
}

class ScreenSizeChangeTest : public ::testing::Test {
protected:
    ScreenSizeChangeTest()
        : screen("VTS_SCREEN", "file:" + path + ":100x70x32")
    {
        Write(Pattern(100, 70, 0));
        grabber.reset(new ScreenGrabber(false));
        watcher.reset(new ChangeWatcher(grabber.get()));
        watcher->KeepPolling();
        watcher->Look(true);
        seen = watcher->Generation();
    }
    ~ScreenSizeChangeTest() override { ForgetHostScreenSize(); }

    void Write(const Pixels& pixels)
    {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(pixels.data(), 1, pixels.size(), f);
        std::fclose(f);
    }

    Pixels Area(const Rect& r)
    {
        const int rowBytes = (r.right - r.left) * 4;
        Pixels out(size_t(rowBytes) * (r.bottom - r.top), 0xEE);
        watcher->CopyArea(r, out.data(), rowBytes);
        return out;
    }

    testsupport::TempDir dir;
    const std::string path = dir.Path() + "/screen";
    testsupport::ScopedEnvironment screen;
    std::unique_ptr<ScreenGrabber> grabber;
    std::unique_ptr<ChangeWatcher> watcher;
    uint32_t seen = 0;
};

TEST_F(ScreenSizeChangeTest, APictureOfTheNewSizeIsPublishedWhole)
{
    uint32_t serial0 = 0;
    int32 w = 0, h = 0;
    watcher->ScreenSize(&serial0, &w, &h);
    EXPECT_EQ(w, 100);
    EXPECT_EQ(h, 70);

    // The same size again is no change.
    ASSERT_TRUE(RequestHostScreenSize(100, 70));
    watcher->Look(false);
    uint32_t serial = 0;
    watcher->ScreenSize(&serial, &w, &h);
    EXPECT_EQ(serial, serial0);

    // Narrower and higher: a file of the new geometry.
    const Pixels next = Pattern(60, 90, 5);
    Write(next);
    ASSERT_TRUE(RequestHostScreenSize(60, 90));
    EXPECT_FALSE(RequestHostScreenSize(0, 90));
    EXPECT_FALSE(RequestHostScreenSize(60, HostScreenSideMax + 1));
    watcher->Look(false);
    watcher->ScreenSize(&serial, &w, &h);
    EXPECT_NE(serial, serial0);
    EXPECT_EQ(w, 60);
    EXPECT_EQ(h, 90);
    EXPECT_EQ(grabber->FrameBufferSize(), 60 * 90 * 4);

    Region changes;
    watcher->TakeChanges(&seen, true, &changes);
    Region whole;
    whole.AddRect(MakeRect(0, 0, 60, 90));
    Region missing;
    missing.Union(whole);
    missing.Subtract(changes);
    EXPECT_TRUE(missing.IsEmpty());
    EXPECT_EQ(Area(MakeRect(0, 0, 60, 90)), next);

    // An area of the old size: what lies inside the new screen is the new picture, the rest
    // black; wholly outside, all black.
    const Pixels old = Area(MakeRect(0, 0, 100, 70));
    for (int y = 0; y < 70; ++y) {
        for (int x = 0; x < 100; ++x) {
            for (int c = 0; c < 4; ++c) {
                const uint8_t want = x < 60 ? next[(size_t(y) * 60 + x) * 4 + c] : 0;
                ASSERT_EQ(old[(size_t(y) * 100 + x) * 4 + c], want) << x << "," << y;
            }
        }
    }
    EXPECT_EQ(Area(MakeRect(70, 10, 100, 20)), Pixels(30 * 10 * 4, 0));

    // Later changes are found at the new size, the last row and column included.
    Pixels changed = next;
    changed[(size_t(89) * 60 + 59) * 4] ^= 0xFF;
    Write(changed);
    watcher->Look(true);
    changes.Clear();
    watcher->TakeChanges(&seen, true, &changes);
    EXPECT_FALSE(changes.IsEmpty());
    EXPECT_EQ(Area(MakeRect(0, 0, 60, 90)), changed);
}

}  // namespace
