// Change detection between a fresh capture and the viewer's copy, in 32 x 32 tiles.
#include "geometry/RectList.h"
#include "geometry/Region.h"
#include "screen/TileComparison.h"
#include "support/TestFormats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <tuple>
#include <vector>

namespace {

using testsupport::Frame;

std::vector<std::tuple<int, int, int, int>> Rects(const Region& region)
{
    std::vector<std::tuple<int, int, int, int>> out;
    RectList list;
    if (region.ToRectList(&list)) {
        Rect r;
        for (bool more = list.First(&r); more; more = list.Next(&r)) {
            out.emplace_back(r.left, r.top, r.right, r.bottom);
        }
    }
    return out;
}

std::vector<std::tuple<int, int, int, int>> Rects(const std::vector<Rect>& rects)
{
    Region region;
    for (const Rect& r : rects) {
        region.AddRect(r);
    }
    return Rects(region);
}

struct Case {
    const char* name;
    int bytesPerPixel;
    Rect rect;
    int changedX;
    int changedY;
    int alignedLeft;
    std::vector<Rect> tiles;
};

TEST(TileComparison, AlignsTheLeftEdgeAndAnchorsTilesAtTheRectangle)
{
    const Case cases[] = {
        {"8 bits, change right of the first tile", 1, MakeRect(5, 0, 40, 10), 38, 9, 4, {MakeRect(36, 0, 40, 10)}},
        {"8 bits, change left of the rectangle", 1, MakeRect(5, 0, 40, 10), 4, 0, 4, {MakeRect(4, 0, 36, 10)}},
        {"16 bits, change left of the rectangle", 2, MakeRect(5, 0, 40, 10), 4, 3, 4, {MakeRect(4, 0, 36, 10)}},
        {"16 bits, edge at 7", 2, MakeRect(7, 0, 40, 10), 6, 3, 6, {MakeRect(6, 0, 38, 10)}},
        {"32 bits keep the edge", 4, MakeRect(5, 0, 40, 10), 38, 9, 5, {MakeRect(37, 0, 40, 10)}},
        {"32 bits, change left of the rectangle", 4, MakeRect(5, 0, 40, 10), 4, 0, 5, {}},
        {"change in a tile's last row", 4, MakeRect(0, 0, 64, 64), 40, 31, 0, {MakeRect(32, 0, 64, 32)}},
        {"tiles anchored at the rectangle", 4, MakeRect(10, 7, 80, 50), 43, 40, 10, {MakeRect(42, 39, 74, 50)}},
        {"change outside the rectangle", 4, MakeRect(10, 7, 80, 50), 43, 50, 10, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Frame current(96, 64, c.bytesPerPixel);
        current.Fill(0, 0, 96, 64, 0x00405060);
        Frame reference = current;
        current.Set(c.changedX, c.changedY, 0x00FFFFFF);
        const Frame before = reference;

        Region region;
        Rect rect = c.rect;
        CompareTiles(current.Data(), reference.Data(), current.RowBytes(), c.bytesPerPixel,
                     &region, &rect);
        EXPECT_EQ(rect.left, c.alignedLeft);
        EXPECT_EQ(rect.right, c.rect.right);
        EXPECT_EQ(rect.top, c.rect.top);
        EXPECT_EQ(Rects(region), Rects(c.tiles));
        const bool inside = c.changedX >= rect.left && c.changedX < rect.right &&
                            c.changedY >= rect.top && c.changedY < rect.bottom;
        EXPECT_EQ(reference.bytes == current.bytes, inside);
        EXPECT_EQ(reference.bytes == before.bytes, !inside);
    }
}

TEST(TileComparison, IdenticalBuffersAddNothing)
{
    Frame current(64, 48, 2);
    current.Fill(3, 3, 20, 20, 0x1234);
    Frame reference = current;
    Region region;
    region.AddRect(MakeRect(0, 40, 8, 48));
    Rect rect = MakeRect(0, 0, 64, 48);
    CompareTiles(current.Data(), reference.Data(), current.RowBytes(), 2, &region, &rect);
    EXPECT_EQ(Rects(region), Rects({MakeRect(0, 40, 8, 48)}));
    EXPECT_EQ(reference.bytes, current.bytes);
}

// Scattered changes: exactly the tiles holding one are reported (or, asked for changed rows
// only, their rows from the first to the last change), the reference then equals the capture
// over the compared area and nothing outside it is touched. The wide screen has bands of more
// tiles than are looked at together.
TEST(TileComparison, ReportsExactlyTheChangedTilesAndRefreshesThem)
{
    std::mt19937 random(77);
    const struct {
        int width, height, changes;
        Rect rect;
    } screens[] = {{200, 150, 25, MakeRect(13, 9, 187, 141)},
                   {300, 100, 20, MakeRect(0, 5, 300, 100)},  // whole rows
                   {2200, 70, 60, MakeRect(5, 3, 2190, 67)}};
    for (const bool rowsOnly : {false, true})
    for (const auto& screen : screens)
    for (int bytesPerPixel : {1, 2, 4}) {
        SCOPED_TRACE(::testing::Message() << screen.width << " wide, " << bytesPerPixel
                                          << " bytes per pixel" << (rowsOnly ? ", changed rows only" : ""));
        const int width = screen.width;
        const int height = screen.height;
        Frame reference(width, height, bytesPerPixel);
        for (auto& b : reference.bytes) {
            b = static_cast<uint8_t>(random());
        }
        Frame current = reference;
        for (int i = 0; i < screen.changes; ++i) {
            current.bytes[random() % current.bytes.size()] ^= 0x40;
        }
        const Frame before = reference;
        Rect rect = screen.rect;

        Region region;
        CompareTiles(current.Data(), reference.Data(), current.RowBytes(), bytesPerPixel, &region,
                     &rect, rowsOnly);

        Region expected;
        for (int ty = rect.top; ty < rect.bottom; ty += 32) {
            for (int tx = rect.left; tx < rect.right; tx += 32) {
                const Rect tile = MakeRect(tx, ty, std::min(tx + 32, rect.right), std::min(ty + 32, rect.bottom));
                int first = -1;
                int last = -1;
                for (int y = tile.top; y < tile.bottom; ++y) {
                    for (int b = tile.left * bytesPerPixel; b < tile.right * bytesPerPixel; ++b) {
                        if (before.bytes[y * current.RowBytes() + b] !=
                            current.bytes[y * current.RowBytes() + b]) {
                            first = first < 0 ? y : first;
                            last = y;
                        }
                    }
                }
                if (first >= 0) {
                    expected.AddRect(rowsOnly ? MakeRect(tile.left, first, tile.right, last + 1) : tile);
                }
            }
        }
        EXPECT_FALSE(expected.IsEmpty());
        EXPECT_EQ(Rects(region), Rects(expected));
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width * bytesPerPixel; ++x) {
                const bool inside = y >= rect.top && y < rect.bottom &&
                                    x >= rect.left * bytesPerPixel && x < rect.right * bytesPerPixel;
                const size_t at = static_cast<size_t>(y) * current.RowBytes() + x;
                ASSERT_EQ(reference.bytes[at], inside ? current.bytes[at] : before.bytes[at])
                    << "byte " << x << " of row " << y;
            }
        }
    }
}

// One changed pixel (one changed byte of it) on any edge or corner of any tile, the last tile
// of a row and the last row of tiles included, is found in its own tile and nowhere else, in a
// rectangle inside the rows and in one of whole rows.
TEST(TileComparison, FindsSinglePixelChangesOnTileEdgesAndCorners)
{
    for (int bytesPerPixel : {1, 2, 4})
    for (const Rect requested : {MakeRect(8, 5, 108, 75), MakeRect(0, 0, 104, 75)}) {
        // Tiles 32, 32, 32, 4 wide or 32, 32, 32, 8; 32, 32, 6 or 32, 32, 11 high.
        SCOPED_TRACE(::testing::Message() << bytesPerPixel << " bytes per pixel, from " << requested.left);
        Frame base(requested.left == 0 ? 104 : 110, 75, bytesPerPixel);
        for (size_t i = 0; i < base.bytes.size(); ++i) {
            base.bytes[i] = static_cast<uint8_t>(i * 7 + 3);
        }
        for (int ty = requested.top; ty < requested.bottom; ty += 32) {
            for (int tx = requested.left; tx < requested.right; tx += 32) {
                const Rect tile = MakeRect(tx, ty, std::min(tx + 32, requested.right),
                                           std::min(ty + 32, requested.bottom));
                const int xs[] = {tile.left, (tile.left + tile.right) / 2, tile.right - 1};
                const int ys[] = {tile.top, (tile.top + tile.bottom) / 2, tile.bottom - 1};
                for (int x : xs) {
                    for (int y : ys) {
                        for (int byte : {0, bytesPerPixel - 1}) {
                            Frame current = base;
                            Frame reference = base;
                            current.bytes[(static_cast<size_t>(y) * base.width + x) * bytesPerPixel + byte] ^= 0x01;
                            Region region;
                            Rect rect = requested;
                            CompareTiles(current.Data(), reference.Data(), current.RowBytes(),
                                         bytesPerPixel, &region, &rect);
                            ASSERT_EQ(Rects(region), Rects({tile}))
                                << "pixel " << x << "," << y << " byte " << byte;
                            ASSERT_EQ(reference.bytes, current.bytes);
                        }
                    }
                }
            }
        }
    }
}

}  // namespace
