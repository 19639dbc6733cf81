#include "screen/TileComparison.h"

#include "rfb/Region.h"

#include <cstring>

void CompareTiles(const uint8* current, uint8* reference, int32 rowBytes, int32 bytesPerPixel,
                  Region* region, Rect* rect)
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

    const size_t spanBytes = static_cast<size_t>((rect->right - rect->left) * bytesPerPixel);
    const size_t leftBytes = static_cast<size_t>(rect->left) * bytesPerPixel;
    for (int32 ty = rect->top; ty < rect->bottom; ty += CompareTileSize) {
        const int32 tb = (ty + CompareTileSize < rect->bottom) ? ty + CompareTileSize : rect->bottom;

        // Most rows of most bands are unchanged: one comparison over the rectangle's whole row
        // finds them at memory speed. Tiles are only looked at from the first row that differs;
        // above it every tile is equal.
        int32 firstChanged = ty;
        const uint8* from = current + static_cast<size_t>(ty) * rowBytes + leftBytes;
        const uint8* to = reference + static_cast<size_t>(ty) * rowBytes + leftBytes;
        while (firstChanged < tb && std::memcmp(from, to, spanBytes) == 0) {
            ++firstChanged;
            from += rowBytes;
            to += rowBytes;
        }
        if (firstChanged == tb) {
            continue;
        }

        for (int32 tx = rect->left; tx < rect->right; tx += CompareTileSize) {
            const int32 tr = (tx + CompareTileSize < rect->right) ? tx + CompareTileSize : rect->right;
            const size_t n = static_cast<size_t>((tr - tx) * bytesPerPixel);
            const size_t start = static_cast<size_t>(firstChanged) * rowBytes +
                                 static_cast<size_t>(tx) * bytesPerPixel;
            const uint8* tileFrom = current + start;
            uint8* tileTo = reference + start;
            int32 y = firstChanged;
            while (y < tb && std::memcmp(tileFrom, tileTo, n) == 0) {
                ++y;
                tileFrom += rowBytes;
                tileTo += rowBytes;
            }
            if (y == tb) {
                continue;
            }
            region->AddRect(MakeRect(tx, ty, tr, tb));
            // Rows above the first difference are already equal.
            for (; y < tb; ++y) {
                std::memcpy(tileTo, tileFrom, n);
                tileFrom += rowBytes;
                tileTo += rowBytes;
            }
        }
    }
}
