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

    for (int32 ty = rect->top; ty < rect->bottom; ty += CompareTileSize) {
        const int32 tb = (ty + CompareTileSize < rect->bottom) ? ty + CompareTileSize : rect->bottom;
        for (int32 tx = rect->left; tx < rect->right; tx += CompareTileSize) {
            const int32 tr = (tx + CompareTileSize < rect->right) ? tx + CompareTileSize : rect->right;
            const size_t n = static_cast<size_t>((tr - tx) * bytesPerPixel);
            const size_t start = static_cast<size_t>(ty) * rowBytes +
                                 static_cast<size_t>(tx) * bytesPerPixel;
            const uint8* from = current + start;
            uint8* to = reference + start;
            int32 y = ty;
            while (y < tb && std::memcmp(from, to, n) == 0) {
                ++y;
                from += rowBytes;
                to += rowBytes;
            }
            if (y == tb) {
                continue;
            }
            region->AddRect(MakeRect(tx, ty, tr, tb));
            // Rows above the first difference are already equal.
            for (; y < tb; ++y) {
                std::memcpy(to, from, n);
                from += rowBytes;
                to += rowBytes;
            }
        }
    }
}
