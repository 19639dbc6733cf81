#include "geometry/Rect.h"

bool IsValidRect(const Rect* rect)
{
    return rect != 0 && rect->left < rect->right && rect->top < rect->bottom &&
           rect->left >= 0 && rect->top >= 0;
}

static bool IsEmptyRect(const Rect& r)
{
    return r.left >= r.right || r.top >= r.bottom;
}

bool IntersectRect(Rect* out, const Rect& a, const Rect& b)
{
    Rect r;
    r.left = a.left > b.left ? a.left : b.left;
    r.top = a.top > b.top ? a.top : b.top;
    r.right = a.right < b.right ? a.right : b.right;
    r.bottom = a.bottom < b.bottom ? a.bottom : b.bottom;
    if (IsEmptyRect(r)) {
        *out = MakeRect(0, 0, 0, 0);
        return false;
    }
    *out = r;
    return true;
}

bool UnionRect(Rect* out, const Rect& a, const Rect& b)
{
    if (IsEmptyRect(a)) {
        if (IsEmptyRect(b)) {
            *out = MakeRect(0, 0, 0, 0);
            return false;
        }
        *out = b;
        return true;
    }
    if (IsEmptyRect(b)) {
        *out = a;
        return true;
    }
    out->left = a.left < b.left ? a.left : b.left;
    out->top = a.top < b.top ? a.top : b.top;
    out->right = a.right > b.right ? a.right : b.right;
    out->bottom = a.bottom > b.bottom ? a.bottom : b.bottom;
    return true;
}
