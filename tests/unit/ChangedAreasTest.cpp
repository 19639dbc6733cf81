// What a comparison reports as changed: the smallest rectangle of each changed tile, joined
// with its neighbours where one rectangle is cheaper, and the coarsening of large regions.
#include "geometry/RectList.h"
#include "geometry/Region.h"
#include "geometry/RegionBound.h"
#include "screen/ChangedAreas.h"
#include "support/TestFormats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace {

using testsupport::Frame;

std::vector<Rect> Items(RectList* list)
{
    std::vector<Rect> out;
    Rect r;
    for (bool more = list->First(&r); more; more = list->Next(&r)) {
        out.push_back(r);
    }
    return out;
}

std::vector<Rect> Find(const Frame& current, Frame* reference, const Rect& rect, bool merge)
{
    RectList list;
    FindChangedAreas(current.bytes.data(), reference->bytes.data(),
                     current.width * current.bytesPerPixel, current.bytesPerPixel, rect, &list);
    if (merge) {
        MergeChangedAreas(&list);
    }
    return Items(&list);
}

bool Same(const Rect& a, const Rect& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Every differing pixel covered exactly once, nothing outside the rectangles' union that did
// not differ beyond what merging allows, and the reference brought up to date.
void ExpectExactCover(const Frame& before, const Frame& current, const Frame& reference,
                      const std::vector<Rect>& rects)
{
    std::vector<int> cover(size_t(current.width) * current.height, 0);
    for (const Rect& r : rects) {
        for (int y = r.top; y < r.bottom; ++y) {
            for (int x = r.left; x < r.right; ++x) {
                ++cover[size_t(y) * current.width + x];
            }
        }
    }
    const int bpp = current.bytesPerPixel;
    for (int y = 0; y < current.height; ++y) {
        for (int x = 0; x < current.width; ++x) {
            const size_t at = (size_t(y) * current.width + x) * bpp;
            const bool differed = std::memcmp(&before.bytes[at], &current.bytes[at], bpp) != 0;
            const int n = cover[size_t(y) * current.width + x];
            ASSERT_LE(n, 1) << "rectangles overlap at " << x << "," << y;
            if (differed) {
                ASSERT_EQ(n, 1) << "changed pixel not reported at " << x << "," << y;
            }
        }
    }
    EXPECT_EQ(reference.bytes, current.bytes);
}

struct PixelCase {
    int x;
    int y;
};

class OnePixelTest : public ::testing::TestWithParam<int> {};

// Corners of the screen and of tiles, both sides of every tile edge, at every pixel size.
TEST_P(OnePixelTest, AOnePixelChangeIsReportedAsThatPixel)
{
    const int bpp = GetParam();
    const int w = 100;
    const int h = 70;
    const PixelCase cases[] = {{0, 0},   {99, 0},  {0, 69},  {99, 69}, {31, 0},  {32, 0},
                               {31, 31}, {32, 32}, {63, 33}, {64, 63}, {95, 64}, {96, 69},
                               {50, 31}, {50, 32}, {17, 45}};
    for (const PixelCase& c : cases) {
        Frame current(w, h, bpp);
        Frame reference(w, h, bpp);
        current.Set(c.x, c.y, 0x5A);
        const std::vector<Rect> rects = Find(current, &reference, MakeRect(0, 0, w, h), true);
        ASSERT_EQ(rects.size(), 1u) << c.x << "," << c.y;
        EXPECT_TRUE(Same(rects[0], MakeRect(c.x, c.y, c.x + 1, c.y + 1)))
            << c.x << "," << c.y << ": " << rects[0].left << "," << rects[0].top << " "
            << rects[0].right << "," << rects[0].bottom;
        EXPECT_EQ(reference.bytes, current.bytes);
    }
}

INSTANTIATE_TEST_SUITE_P(PixelSizes, OnePixelTest, ::testing::Values(1, 2, 4));

TEST(ChangedAreas, ShrinksEachTileToItsDifferingRowsAndColumns)
{
    Frame current(64, 32, 4);
    Frame reference(64, 32, 4);
    // One tile: two pixels span a 5 x 8 box; next tile far apart on the other side.
    current.Set(3, 2, 1);
    current.Set(7, 9, 1);
    current.Set(60, 30, 1);
    const Frame before = reference;
    const std::vector<Rect> rects = Find(current, &reference, MakeRect(0, 0, 64, 32), false);
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_TRUE(Same(rects[1], MakeRect(3, 2, 8, 10)));
    EXPECT_TRUE(Same(rects[0], MakeRect(60, 30, 61, 31)));
    ExpectExactCover(before, current, reference, rects);
}

TEST(ChangedAreas, TilesFollowTheScreenGridWithinAnUnalignedRectangle)
{
    Frame current(100, 100, 2);
    Frame reference(100, 100, 2);
    current.Fill(0, 0, 100, 100, 7);
    const std::vector<Rect> rects = Find(current, &reference, MakeRect(10, 20, 70, 40), false);
    // Columns 10..32, 32..64, 64..70 and rows 20..32, 32..40.
    ASSERT_EQ(rects.size(), 6u);
    EXPECT_TRUE(Same(rects.back(), MakeRect(10, 20, 32, 32)));
    EXPECT_TRUE(Same(rects.front(), MakeRect(64, 32, 70, 40)));
    // Outside the rectangle nothing was compared or copied.
    EXPECT_EQ(reference.bytes[0], 0);
}

TEST(ChangedAreas, AWholeChangedScreenBecomesOneRectangle)
{
    Frame current(1024, 768, 4);
    Frame reference(1024, 768, 4);
    current.Fill(0, 0, 1024, 768, 0x123456);
    const std::vector<Rect> rects = Find(current, &reference, MakeRect(0, 0, 1024, 768), true);
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_TRUE(Same(rects[0], MakeRect(0, 0, 1024, 768)));
}

TEST(ChangedAreas, NeighboursAreJoinedOnlyWhenThatAddsFewPixels)
{
    Frame current(128, 64, 4);
    Frame reference(128, 64, 4);
    // A line of text across two tiles: joined. Two dots in far tiles of one row: apart.
    current.Fill(20, 10, 30, 8, 1);
    current.Set(70, 5, 1);
    current.Set(127, 60, 1);
    const Frame before = reference;
    const std::vector<Rect> rects = Find(current, &reference, MakeRect(0, 0, 128, 64), true);
    ASSERT_EQ(rects.size(), 3u);
    bool line = false;
    for (const Rect& r : rects) {
        line = line || Same(r, MakeRect(20, 10, 50, 18));
    }
    EXPECT_TRUE(line);
    ExpectExactCover(before, current, reference, rects);
}

TEST(ChangedAreas, RandomChangesAreCoveredExactlyOnce)
{
    std::mt19937 random(10);
    for (int round = 0; round < 40; ++round) {
        const int bpp = (round % 3 == 0) ? 1 : (round % 3 == 1 ? 2 : 4);
        const int w = 40 + int(random() % 200);
        const int h = 30 + int(random() % 150);
        Frame current(w, h, bpp);
        Frame reference(w, h, bpp);
        for (size_t i = 0; i < reference.bytes.size(); ++i) {
            reference.bytes[i] = uint8_t(random());
        }
        current.bytes = reference.bytes;
        const int changes = int(random() % 60);
        for (int i = 0; i < changes; ++i) {
            const int x = int(random() % w);
            const int y = int(random() % h);
            const int fw = 1 + int(random() % 40);
            const int fh = 1 + int(random() % 40);
            current.Fill(x, y, std::min(fw, w - x), std::min(fh, h - y), uint32_t(random()));
        }
        const Frame before = reference;
        const std::vector<Rect> rects = Find(current, &reference, MakeRect(0, 0, w, h), true);
        ExpectExactCover(before, current, reference, rects);
    }
}

TEST(BoundRegion, ManySmallRectanglesBecomeOneBoundingRectanglePerBand)
{
    Region region;
    // 300 single pixels on a diagonal staircase, three to each row pair.
    for (int i = 0; i < 300; ++i) {
        region.AddRect(MakeRect((i * 7) % 500, i / 3 * 2, (i * 7) % 500 + 1, i / 3 * 2 + 1));
    }
    ASSERT_GT(region.RectCount(), BoundRegionMaxRects);
    Region original;
    original.Union(region);
    BoundRegion(&region);
    EXPECT_LE(region.RectCount(), 200 / BoundRegionBandHeight + 1);
    // Still covers every pixel it held.
    Region lost;
    lost.Union(original);
    lost.Subtract(region);
    EXPECT_TRUE(lost.IsEmpty());

    // A small region is left alone.
    Region small;
    small.AddRect(MakeRect(1, 1, 2, 2));
    small.AddRect(MakeRect(5, 5, 6, 6));
    BoundRegion(&small);
    EXPECT_EQ(small.RectCount(), 2);
}

}  // namespace
