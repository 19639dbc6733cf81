#include "geometry/Region.h"
#include "geometry/RectList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

bool SameRect(const Rect& a, const Rect& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::string Describe(const std::vector<Rect>& rects)
{
    std::ostringstream out;
    for (const Rect& r : rects) {
        out << "(" << r.left << "," << r.top << "," << r.right << "," << r.bottom << ")";
    }
    return out.str();
}

// The region's rectangles in banded order (the list reads backwards, so undo that).
std::vector<Rect> BandedRects(const Region& region)
{
    RectList list;
    std::vector<Rect> out;
    if (!region.ToRectList(&list)) {
        return out;
    }
    Rect r;
    for (bool ok = list.First(&r); ok; ok = list.Next(&r)) {
        out.insert(out.begin(), r);
    }
    return out;
}

// A pixel set on a 64 x 64 grid that reaches left of and above the origin, one bit per pixel.
class PixelModel {
public:
    static constexpr int32 Min = -8;
    static constexpr int32 Max = 56;
    static constexpr int32 Size = Max - Min;
    static_assert(Size == 64, "one 64-bit word per row");

    PixelModel() : rows() {}

    void Fill(const Rect& r, bool on)
    {
        const int32 left = std::max(r.left, Min);
        const int32 right = std::min(r.right, Max);
        if (left >= right) {
            return;
        }
        const int32 width = right - left;
        const uint64 bits = (width == 64 ? ~0ull : ((1ull << width) - 1)) << (left - Min);
        for (int32 y = std::max(r.top, Min); y < std::min(r.bottom, Max); ++y) {
            rows[y - Min] = on ? (rows[y - Min] | bits) : (rows[y - Min] & ~bits);
        }
    }

    static PixelModel Of(const std::vector<Rect>& rects)
    {
        PixelModel m;
        for (const Rect& r : rects) {
            m.Fill(r, true);
        }
        return m;
    }

    PixelModel Combine(const PixelModel& o, char op) const
    {
        PixelModel m;
        for (int32 i = 0; i < Size; ++i) {
            m.rows[i] = op == '|' ? (rows[i] | o.rows[i]) : op == '&' ? (rows[i] & o.rows[i]) : (rows[i] & ~o.rows[i]);
        }
        return m;
    }

    // The one banded form of this pixel set: per row the maximal runs, and runs of rows with
    // the same runs joined into one band.
    std::vector<Rect> Canonical() const
    {
        std::vector<Rect> out;
        size_t bandStart = 0;
        for (int32 i = 0; i < Size; ++i) {
            const int32 y = Min + i;
            if (rows[i] == 0) {
                continue;
            }
            if (i > 0 && rows[i] == rows[i - 1]) {
                for (size_t k = bandStart; k < out.size(); ++k) {
                    out[k].bottom = y + 1;
                }
                continue;
            }
            bandStart = out.size();
            for (int32 x = 0; x < Size;) {
                if (!((rows[i] >> x) & 1)) {
                    ++x;
                    continue;
                }
                int32 runEnd = x;
                while (runEnd < Size && ((rows[i] >> runEnd) & 1)) {
                    ++runEnd;
                }
                out.push_back(MakeRect(Min + x, y, Min + runEnd, y + 1));
                x = runEnd;
            }
        }
        return out;
    }

private:
    uint64 rows[Size];
};

bool ExpectRects(const std::vector<Rect>& expected, const Region& region)
{
    std::vector<Rect> actual = BandedRects(region);
    bool same = actual.size() == expected.size() &&
                std::equal(actual.begin(), actual.end(), expected.begin(), SameRect) &&
                static_cast<int32>(actual.size()) == region.RectCount() &&
                expected.empty() == region.IsEmpty();
    EXPECT_TRUE(same) << "expected " << Describe(expected) << "\n  actual " << Describe(actual)
                      << "\n  count " << region.RectCount() << " empty " << region.IsEmpty();
    return same;
}

Rect RandomRect(std::mt19937& rng)
{
    std::uniform_int_distribution<int32> coord(PixelModel::Min, PixelModel::Max);
    std::uniform_int_distribution<int32> shape(0, 9);
    int32 x0 = coord(rng);
    int32 y0 = coord(rng);
    int32 kind = shape(rng);
    if (kind == 0) {
        // Degenerate or inverted: no pixels.
        return MakeRect(x0, y0, x0 - shape(rng), y0 + shape(rng));
    }
    int32 w = kind < 5 ? 1 + shape(rng) : 1 + coord(rng) - PixelModel::Min;
    int32 h = kind < 7 ? 1 + shape(rng) : 1 + coord(rng) - PixelModel::Min;
    return MakeRect(x0, y0, std::min(x0 + w, PixelModel::Max), std::min(y0 + h, PixelModel::Max));
}

// Builds a random region both ways: plain rectangles, or tiles in raster order the way a tile
// comparison adds them.
void BuildRandom(std::mt19937& rng, Region* region, std::vector<Rect>* added)
{
    std::uniform_int_distribution<int32> pick(0, 3);
    if (pick(rng) == 0) {
        std::uniform_int_distribution<int32> tileSize(1, 8);
        std::bernoulli_distribution changed(0.4 + 0.15 * pick(rng));
        int32 t = tileSize(rng);
        for (int32 y = 0; y < 48; y += t) {
            for (int32 x = 0; x < 48; x += t) {
                if (changed(rng)) {
                    Rect tile = MakeRect(x, y, x + t, y + t);
                    region->AddRect(tile);
                    added->push_back(tile);
                }
            }
        }
        return;
    }
    int32 n = std::uniform_int_distribution<int32>(0, 12)(rng);
    for (int32 i = 0; i < n; ++i) {
        Rect r = RandomRect(rng);
        region->AddRect(r);
        added->push_back(r);
    }
}

}

TEST(RegionTest, IsValidRectRejectsEmptyAndNegative)
{
    struct Case {
        Rect rect;
        bool valid;
    } cases[] = {
        {MakeRect(0, 0, 1, 1), true},
        {MakeRect(5, 0, 5, 10), false},
        {MakeRect(0, 5, 10, 5), false},
        {MakeRect(0, -1, 10, 10), false},
        {MakeRect(-1, 0, 10, 10), false},
        {MakeRect(10, 0, 5, 10), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.valid, IsValidRect(&c.rect)) << Describe({c.rect});
    }
    EXPECT_FALSE(IsValidRect(0));
}

TEST(RegionTest, NewRegionIsEmptyAndClearKeepsItSo)
{
    Region region;
    EXPECT_TRUE(region.IsEmpty());
    region.Clear();
    EXPECT_TRUE(region.IsEmpty());

    RectList list;
    list.Add(MakeRect(1, 1, 2, 2));
    EXPECT_FALSE(region.ToRectList(&list));
    EXPECT_EQ(1, list.Count());

    region.AddRect(MakeRect(0, 0, 4, 4));
    EXPECT_FALSE(region.IsEmpty());
    region.Clear();
    EXPECT_TRUE(region.IsEmpty());
    EXPECT_FALSE(region.ToRectList(&list));
}

TEST(RegionTest, OverlappingRectanglesBecomeDisjointBands)
{
    Region region;
    region.AddRect(MakeRect(0, 0, 20, 20));
    region.AddRect(MakeRect(10, 10, 30, 30));
    ExpectRects({MakeRect(0, 0, 20, 10), MakeRect(0, 10, 30, 20), MakeRect(10, 20, 30, 30)}, region);

    // Within a band left to right, and the list reading starts at the bottom band's right end.
    Region two;
    two.AddRect(MakeRect(50, 0, 60, 10));
    two.AddRect(MakeRect(0, 0, 10, 10));
    two.AddRect(MakeRect(0, 20, 10, 30));
    two.AddRect(MakeRect(40, 20, 45, 30));
    ExpectRects({MakeRect(0, 0, 10, 10), MakeRect(50, 0, 60, 10), MakeRect(0, 20, 10, 30),
                 MakeRect(40, 20, 45, 30)},
                two);
    RectList list;
    ASSERT_TRUE(two.ToRectList(&list));
    Rect first;
    ASSERT_TRUE(list.First(&first));
    EXPECT_TRUE(SameRect(first, MakeRect(40, 20, 45, 30)));
}

TEST(RegionTest, AdjacentPiecesMerge)
{
    // A full grid of tiles in raster order is one rectangle.
    Region grid;
    for (int32 y = 0; y < 480; y += 32) {
        for (int32 x = 0; x < 800; x += 32) {
            grid.AddRect(MakeRect(x, y, std::min(x + 32, 800), y + 32));
        }
    }
    ExpectRects({MakeRect(0, 0, 800, 480)}, grid);

    // Stacked in any order, and side by side.
    Region stacked;
    stacked.AddRect(MakeRect(0, 10, 10, 20));
    stacked.AddRect(MakeRect(0, 0, 10, 10));
    stacked.AddRect(MakeRect(10, 0, 20, 20));
    ExpectRects({MakeRect(0, 0, 20, 20)}, stacked);
}

TEST(RegionTest, EmptyOperandsChangeNothingOrEmpty)
{
    const std::vector<Rect> shape = {MakeRect(0, 0, 10, 5), MakeRect(0, 5, 20, 10)};
    Region empty;
    Region cleared;
    cleared.AddRect(MakeRect(0, 0, 100, 100));
    cleared.Clear();

    for (const Region* other : {&empty, &cleared}) {
        Region r;
        r.AddRect(MakeRect(0, 0, 10, 10));
        r.AddRect(MakeRect(10, 5, 20, 10));
        r.Union(*other);
        ExpectRects(shape, r);
        r.Subtract(*other);
        ExpectRects(shape, r);
        r.Intersect(*other);
        ExpectRects({}, r);
    }

    Region target;
    target.Union(empty);
    EXPECT_TRUE(target.IsEmpty());
    target.Subtract(empty);
    target.Intersect(empty);
    EXPECT_TRUE(target.IsEmpty());

    Region source;
    source.AddRect(MakeRect(3, 3, 4, 4));
    target.Union(source);
    ExpectRects({MakeRect(3, 3, 4, 4)}, target);
    target.AddRect(MakeRect(5, 5, 5, 9));
    ExpectRects({MakeRect(3, 3, 4, 4)}, target);
}

TEST(RegionTest, UpdatePassShapes)
{
    // checkRegion = (incremental - full) & changed, then united with full.
    Region full;
    full.AddRect(MakeRect(0, 0, 100, 50));
    Region incremental;
    incremental.AddRect(MakeRect(0, 0, 800, 480));
    Region changed;
    changed.AddRect(MakeRect(0, 0, 800, 480));

    Region check;
    check.Union(incremental);
    check.Subtract(full);
    check.Intersect(changed);
    ExpectRects({MakeRect(100, 0, 800, 50), MakeRect(0, 50, 800, 480)}, check);

    Region capture;
    capture.Union(full);
    capture.Union(check);
    ExpectRects({MakeRect(0, 0, 800, 480)}, capture);

    changed.Subtract(incremental);
    changed.Subtract(full);
    EXPECT_TRUE(changed.IsEmpty());
}

TEST(RegionTest, MatchesPixelModelOnRandomOperations)
{
    for (uint32 seed = 1; seed <= 1500; ++seed) {
        std::mt19937 rng(seed);
        Region a;
        Region b;
        std::vector<Rect> addedA;
        std::vector<Rect> addedB;
        BuildRandom(rng, &a, &addedA);
        BuildRandom(rng, &b, &addedB);
        PixelModel ma = PixelModel::Of(addedA);
        PixelModel mb = PixelModel::Of(addedB);
        std::string history;
        bool ok = ExpectRects(ma.Canonical(), a) && ExpectRects(mb.Canonical(), b);

        // Chains of operations on the same objects, so storage is reused and regrown.
        const char ops[] = {'|', '&', '-'};
        for (int32 step = 0; ok && step < 6; ++step) {
            char op = ops[std::uniform_int_distribution<int32>(0, 2)(rng)];
            bool intoA = std::bernoulli_distribution(0.5)(rng);
            Region& target = intoA ? a : b;
            const Region& other = intoA ? b : a;
            PixelModel& mt = intoA ? ma : mb;
            const PixelModel& mo = intoA ? mb : ma;
            if (op == '|') {
                target.Union(other);
            } else if (op == '&') {
                target.Intersect(other);
            } else {
                target.Subtract(other);
            }
            mt = mt.Combine(mo, op);
            history += std::string(intoA ? " a" : " b") + op + "=" + (intoA ? "b" : "a");
            ok = ExpectRects(mt.Canonical(), target);
            // Keep the regions from dying out.
            if (ok && (target.IsEmpty() || std::bernoulli_distribution(0.3)(rng))) {
                Rect r = RandomRect(rng);
                target.AddRect(r);
                mt.Fill(r, true);
                history += std::string(intoA ? " a+" : " b+") + Describe({r});
                ok = ExpectRects(mt.Canonical(), target);
            }
        }
        if (!ok) {
            ADD_FAILURE() << "seed " << seed << "\n  a built from " << Describe(addedA)
                          << "\n  b built from " << Describe(addedB) << "\n  then" << history;
            return;
        }
    }
}

// A union with a region that lies wholly below (a watcher's tile rows, one after another)
// appends its bands, joined to the last band where the two meet with the same spans; the
// result is the same canonical set as any other union.
TEST(RegionTest, UnionWithARegionBelowMatchesPixelModel)
{
    for (uint32 seed = 1; seed <= 1500; ++seed) {
        std::mt19937 rng(seed);
        // Rows of tiles, some the same as the row above (the join), some not.
        const int32 t = std::uniform_int_distribution<int32>(1, 8)(rng);
        std::bernoulli_distribution changed(0.6);
        std::bernoulli_distribution repeat(0.4);
        Region whole;
        PixelModel model;
        std::vector<bool> last;
        std::string history;
        bool ok = true;
        for (int32 y = PixelModel::Min; ok && y + t <= PixelModel::Max; y += t) {
            std::vector<bool> marks;
            for (int32 x = PixelModel::Min; x + t <= PixelModel::Max; x += t) {
                marks.push_back(repeat(rng) && !last.empty() ? last[marks.size()] : changed(rng));
            }
            Region row;
            for (size_t i = 0; i < marks.size(); ++i) {
                if (marks[i]) {
                    const int32 x = PixelModel::Min + static_cast<int32>(i) * t;
                    const Rect tile = MakeRect(x, y, x + t, y + t);
                    row.AddRect(tile);
                    model.Fill(tile, true);
                    history += " " + Describe({tile});
                }
            }
            whole.Union(row);
            last = marks;
            ok = ExpectRects(model.Canonical(), whole);
        }
        // A region above, added after: the general combine.
        const Rect above = MakeRect(0, PixelModel::Min, 9, PixelModel::Min + 3);
        Region top;
        top.AddRect(above);
        whole.Union(top);
        model.Fill(above, true);
        ok = ok && ExpectRects(model.Canonical(), whole);
        if (!ok) {
            ADD_FAILURE() << "seed " << seed << " tile " << t << " tiles" << history;
            return;
        }
    }
}

TEST(RegionTest, OperandsMayBeTheSameRegion)
{
    Region r;
    r.AddRect(MakeRect(0, 0, 10, 10));
    r.AddRect(MakeRect(5, 5, 20, 20));
    std::vector<Rect> before = BandedRects(r);
    r.Union(r);
    ExpectRects(before, r);
    r.Intersect(r);
    ExpectRects(before, r);
    r.Subtract(r);
    EXPECT_TRUE(r.IsEmpty());
}
