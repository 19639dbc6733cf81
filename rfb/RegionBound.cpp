#include "rfb/RegionBound.h"

#include "rfb/RectList.h"
#include "rfb/Region.h"

#include <cstddef>
#include <vector>

void BoundRegion(Region* region)
{
    if (region->RectCount() <= BoundRegionMaxRects) {
        return;
    }
    RectList list;
    if (!region->ToRectList(&list)) {
        return;
    }
    std::vector<Rect> bands;
    std::vector<bool> used;
    Rect r;
    for (bool more = list.First(&r); more; more = list.Next(&r)) {
        for (int32 band = r.top / BoundRegionBandHeight;
             band * BoundRegionBandHeight < r.bottom; ++band) {
            if (static_cast<size_t>(band) >= bands.size()) {
                bands.resize(band + 1);
                used.resize(band + 1, false);
            }
            const int32 bandTop = band * BoundRegionBandHeight;
            const int32 top = r.top > bandTop ? r.top : bandTop;
            const int32 bottom =
                r.bottom < bandTop + BoundRegionBandHeight ? r.bottom : bandTop + BoundRegionBandHeight;
            const Rect part = MakeRect(r.left, top, r.right, bottom);
            if (used[band]) {
                UnionRect(&bands[band], bands[band], part);
            } else {
                bands[band] = part;
                used[band] = true;
            }
        }
    }
    region->Clear();
    for (size_t i = 0; i < bands.size(); ++i) {
        if (used[i]) {
            region->AddRect(bands[i]);
        }
    }
}
