#include "screen/TileComparison.h"

#include "geometry/Region.h"

#include <cstring>

namespace {

// Tiles of one band looked at together; a wider rectangle is taken in groups of this many.
enum { GroupTiles = 64 };

// One band of tiles (rows top to bottom - 1, columns left to right - 1, tiles from left). Each
// row is compared in as few pieces as possible: one comparison over every run of tiles that
// have not changed yet, and only when a run differs, one per tile of it. A tile that has
// changed is not compared again; it is copied from its first differing row on.
void CompareBand(const uint8* current, uint8* reference, int32 rowBytes, int32 bytesPerPixel,
                 Region* region, int32 left, int32 right, int32 top, int32 bottom,
                 bool changedRowsOnly)
{
    const int32 tiles = (right - left + CompareTileSize - 1) / CompareTileSize;
    int32 firstDifference[GroupTiles];  // bottom while the tile is unchanged
    for (int32 i = 0; i < tiles; ++i) {
        firstDifference[i] = bottom;
    }
    // The runs of unchanged tiles, as first and last + 1 tile and their byte span in a row.
    int32 runFirst[GroupTiles];
    int32 runEnd[GroupTiles];
    size_t runStart[GroupTiles];
    size_t runBytes[GroupTiles];
    int32 runs = 1;
    runFirst[0] = 0;
    runEnd[0] = tiles;
    runStart[0] = static_cast<size_t>(left) * bytesPerPixel;
    runBytes[0] = static_cast<size_t>(right - left) * bytesPerPixel;

    int32 changed = 0;
    for (int32 y = top; y < bottom && runs > 0; ++y) {
        const uint8* from = current + static_cast<size_t>(y) * rowBytes;
        const uint8* to = reference + static_cast<size_t>(y) * rowBytes;
        bool found = false;
        for (int32 r = 0; r < runs; ++r) {
            if (std::memcmp(from + runStart[r], to + runStart[r], runBytes[r]) == 0) {
                continue;
            }
            found = true;
            if (runEnd[r] - runFirst[r] == 1) {
                firstDifference[runFirst[r]] = y;
                ++changed;
                continue;
            }
            for (int32 k = runFirst[r]; k < runEnd[r]; ++k) {
                const int32 tx = left + k * CompareTileSize;
                const int32 tr = (tx + CompareTileSize < right) ? tx + CompareTileSize : right;
                const size_t at = static_cast<size_t>(tx) * bytesPerPixel;
                if (std::memcmp(from + at, to + at, static_cast<size_t>(tr - tx) * bytesPerPixel) != 0) {
                    firstDifference[k] = y;
                    ++changed;
                }
            }
        }
        if (!found) {
            continue;
        }
        runs = 0;
        for (int32 k = 0; k < tiles;) {
            if (firstDifference[k] != bottom) {
                ++k;
                continue;
            }
            int32 end = k + 1;
            while (end < tiles && firstDifference[end] == bottom) {
                ++end;
            }
            const int32 x0 = left + k * CompareTileSize;
            const int32 x1 = (left + end * CompareTileSize < right) ? left + end * CompareTileSize : right;
            runFirst[runs] = k;
            runEnd[runs] = end;
            runStart[runs] = static_cast<size_t>(x0) * bytesPerPixel;
            runBytes[runs] = static_cast<size_t>(x1 - x0) * bytesPerPixel;
            ++runs;
            k = end;
        }
    }
    if (changed == 0) {
        return;
    }

    for (int32 k = 0; k < tiles; ++k) {
        if (firstDifference[k] == bottom) {
            continue;
        }
        const int32 tx = left + k * CompareTileSize;
        const int32 tr = (tx + CompareTileSize < right) ? tx + CompareTileSize : right;
        const size_t n = static_cast<size_t>(tr - tx) * bytesPerPixel;
        int32 end = bottom;
        if (changedRowsOnly) {
            // Rows below the last difference are equal as well; the first differing row stops
            // the search.
            for (;;) {
                const size_t at = static_cast<size_t>(end - 1) * rowBytes +
                                  static_cast<size_t>(tx) * bytesPerPixel;
                if (std::memcmp(current + at, reference + at, n) != 0) {
                    break;
                }
                --end;
            }
        }
        region->AddRect(MakeRect(tx, changedRowsOnly ? firstDifference[k] : top, tr, end));
        // Rows above the first difference are already equal.
        for (int32 y = firstDifference[k]; y < end; ++y) {
            const size_t at = static_cast<size_t>(y) * rowBytes + static_cast<size_t>(tx) * bytesPerPixel;
            std::memcpy(reference + at, current + at, n);
        }
    }
}

}  // namespace

void CompareTiles(const uint8* current, uint8* reference, int32 rowBytes, int32 bytesPerPixel,
                  Region* region, Rect* rect, bool changedRowsOnly)
{
    // Rows are compared from an aligned start so the byte comparison runs on whole words.
    if (bytesPerPixel == 1) {
        rect->left &= ~3;
    } else if (bytesPerPixel == 2 || bytesPerPixel == 3) {
        rect->left &= ~1;
    }
    if (rect->right <= rect->left) {
        return;
    }

    const int32 groupWidth = GroupTiles * CompareTileSize;
    // Rows wholly inside the rectangle make each band one block of memory.
    const bool wholeRows = static_cast<int32>(rect->right - rect->left) * bytesPerPixel == rowBytes;
    for (int32 ty = rect->top; ty < rect->bottom; ty += CompareTileSize) {
        const int32 tb = (ty + CompareTileSize < rect->bottom) ? ty + CompareTileSize : rect->bottom;
        if (wholeRows) {
            const size_t at = static_cast<size_t>(ty) * rowBytes;
            if (std::memcmp(current + at, reference + at, static_cast<size_t>(tb - ty) * rowBytes) == 0) {
                continue;
            }
        }
        for (int32 gx = rect->left; gx < rect->right; gx += groupWidth) {
            const int32 gr = (gx + groupWidth < rect->right) ? gx + groupWidth : rect->right;
            CompareBand(current, reference, rowBytes, bytesPerPixel, region, gx, gr, ty, tb,
                        changedRowsOnly);
        }
    }
}
