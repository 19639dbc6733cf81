#ifndef VTS_GEOMETRY_REGIONBOUND_H
#define VTS_GEOMETRY_REGIONBOUND_H

#include "platform/Types.h"

class Region;

enum {
    // Beyond this many rectangles a region is coarsened by BoundRegion.
    BoundRegionMaxRects = 256,
    // The height of the bands it coarsens into.
    BoundRegionBandHeight = 32
};

// Keeps a region that viewers' requests or many small changes build cheap to work with: when
// it holds more than BoundRegionMaxRects rectangles, it is replaced by the bounding rectangle
// of its pixels within each band of BoundRegionBandHeight screen rows. The result covers at
// least the same pixels.
void BoundRegion(Region* region);

#endif
