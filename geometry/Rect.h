#ifndef VTS_GEOMETRY_RECT_H
#define VTS_GEOMETRY_RECT_H

#include "platform/Types.h"

// A rectangle of screen pixels; right and bottom are exclusive. Same layout as the
// platform's RECT so it can be handed to rectangle functions unchanged.
struct Rect {
    int32 left;
    int32 top;
    int32 right;
    int32 bottom;
};

inline Rect MakeRect(int32 left, int32 top, int32 right, int32 bottom)
{
    Rect r;
    r.left = left;
    r.top = top;
    r.right = right;
    r.bottom = bottom;
    return r;
}

// Valid: non-empty and not left of or above the origin. A null rectangle is not valid.
bool IsValidRect(const Rect* rect);

// Both return false and set *out empty when the result holds no pixel.
bool IntersectRect(Rect* out, const Rect& a, const Rect& b);
// An empty operand contributes nothing.
bool UnionRect(Rect* out, const Rect& a, const Rect& b);

#endif
