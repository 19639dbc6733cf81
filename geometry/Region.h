#ifndef VTS_GEOMETRY_REGION_H
#define VTS_GEOMETRY_REGION_H

#include "platform/Types.h"
#include "geometry/Rect.h"

class RectList;

// A set of screen pixels, kept as disjoint rectangles in banded order: bands from top to
// bottom, rectangles from left to right within a band, touching rectangles of a band joined
// and vertically adjacent bands with the same spans merged, so one pixel set always has one
// form and regions stay small. Up to InlineCapacity rectangles live inside the object; larger
// regions use heap blocks that are kept for reuse until the region is destroyed.
// A failed allocation leaves the region empty. Owned by its holder; no locking (a region
// shared between threads is guarded by its owner's lock).
class Region {
public:
    enum { InlineCapacity = 8 };

    Region();
    virtual ~Region();

    void Clear();
    // Rectangles with no pixel (left >= right or top >= bottom) add nothing.
    void AddRect(const Rect& rect);
    void Union(const Region& other);
    void Intersect(const Region& other);
    void Subtract(const Region& other);
    bool IsEmpty() const;
    // Appends the rectangles in banded order; true when list is not empty afterwards.
    // An empty region returns false at once and leaves list untouched.
    bool ToRectList(RectList* list) const;

    int32 RectCount() const;

private:
    enum CombineOp { OpUnion, OpIntersect, OpSubtract };

    Region(const Region&);
    Region& operator=(const Region&);

    bool IsInline(const Rect* block) const;
    bool Grow(Rect** block, int32* blockCapacity, int32 needed, int32 keep);
    bool AppendToLastBand(const Rect& rect);
    bool AppendRect(const Rect& rect);
    void Combine(const Rect* other, int32 otherCount, CombineOp op);
    bool CombineBand(CombineOp op, int32 top, int32 bottom, const Rect* a, int32 aCount,
                     const Rect* b, int32 bCount);
    bool EmitSpan(int32 left, int32 right, int32 top, int32 bottom, int32 bandStart);
    void UpdateExtents();

    Rect* rects;
    int32 count;
    int32 capacity;
    // The block a combine writes into; swapped with rects when it is done.
    Rect* spare;
    int32 spareCapacity;
    int32 spareCount;
    int32 spareLastBand;
    Rect extents;
    Rect inlineRects[InlineCapacity];
    Rect inlineSpare[InlineCapacity];
};

#endif
