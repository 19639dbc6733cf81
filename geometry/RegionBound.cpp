#include "geometry/RegionBound.h"

#include "geometry/RectList.h"
#include "geometry/Region.h"

#include <new>

void BoundRegion(Region* region)
{
    if (region->RectCount() <= BoundRegionMaxRects) {
        return;
    }
    RectList list;
    if (!region->ToRectList(&list)) {
        return;
    }
    int32 bottom = 0;
    Rect r;
    for (bool more = list.First(&r); more; more = list.Next(&r)) {
        if (r.top < 0) {
            return;
        }
        bottom = r.bottom > bottom ? r.bottom : bottom;
    }
    const int32 bandCount = (bottom + BoundRegionBandHeight - 1) / BoundRegionBandHeight;
    Rect* bands = new (std::nothrow) Rect[bandCount];
    bool* used = new (std::nothrow) bool[bandCount];
    if (bands == 0 || used == 0) {
        // The region stays as it is: right, only dearer.
        delete[] bands;
        delete[] used;
        return;
    }
    for (int32 i = 0; i < bandCount; ++i) {
        used[i] = false;
    }
    for (bool more = list.First(&r); more; more = list.Next(&r)) {
        for (int32 band = r.top / BoundRegionBandHeight; band * BoundRegionBandHeight < r.bottom;
             ++band) {
            const int32 bandTop = band * BoundRegionBandHeight;
            const int32 bandBottom = bandTop + BoundRegionBandHeight;
            const Rect part = MakeRect(r.left, r.top > bandTop ? r.top : bandTop, r.right,
                                       r.bottom < bandBottom ? r.bottom : bandBottom);
            if (used[band]) {
                UnionRect(&bands[band], bands[band], part);
            } else {
                bands[band] = part;
                used[band] = true;
            }
        }
    }
    region->Clear();
    for (int32 i = 0; i < bandCount; ++i) {
        if (used[i]) {
            region->AddRect(bands[i]);
        }
    }
    delete[] bands;
    delete[] used;
}
