#include "geometry/Region.h"

#include "geometry/RectList.h"

#include <algorithm>
#include <new>

namespace {

bool HasPixels(const Rect& r)
{
    return r.left < r.right && r.top < r.bottom;
}

bool Contains(const Rect& outer, const Rect& inner)
{
    return outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right &&
           outer.bottom >= inner.bottom;
}

bool Overlaps(const Rect& a, const Rect& b)
{
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Index one past the band that starts at start.
int32 BandEnd(const Rect* rects, int32 count, int32 start)
{
    int32 end = start + 1;
    while (end < count && rects[end].top == rects[start].top) {
        ++end;
    }
    return end;
}

bool SameSpans(const Rect* a, const Rect* b, int32 n)
{
    for (int32 i = 0; i < n; ++i) {
        if (a[i].left != b[i].left || a[i].right != b[i].right) {
            return false;
        }
    }
    return true;
}

}

Region::Region()
    : rects(inlineRects), count(0), capacity(InlineCapacity), spare(inlineSpare),
      spareCapacity(InlineCapacity), spareCount(0), spareLastBand(-1)
{
    extents = MakeRect(0, 0, 0, 0);
}

Region::~Region()
{
    if (!IsInline(rects)) {
        delete[] rects;
    }
    if (!IsInline(spare)) {
        delete[] spare;
    }
}

bool Region::IsInline(const Rect* block) const
{
    return block == inlineRects || block == inlineSpare;
}

bool Region::Grow(Rect** block, int32* blockCapacity, int32 needed, int32 keep)
{
    if (needed <= *blockCapacity) {
        return true;
    }
    if (*blockCapacity > 0x3FFFFFFF) {
        return false;
    }
    int32 grown = *blockCapacity * 2;
    if (grown < needed) {
        grown = needed;
    }
    Rect* fresh = new (std::nothrow) Rect[grown];
    if (fresh == 0) {
        return false;
    }
    std::copy(*block, *block + keep, fresh);
    if (!IsInline(*block)) {
        delete[] *block;
    }
    *block = fresh;
    *blockCapacity = grown;
    return true;
}

void Region::Clear()
{
    count = 0;
    extents = MakeRect(0, 0, 0, 0);
}

void Region::AddRect(const Rect& rect)
{
    if (!HasPixels(rect)) {
        return;
    }
    if (count == 0 || Contains(rect, extents)) {
        rects[0] = rect;
        count = 1;
        extents = rect;
        return;
    }
    // Tiles of a comparison arrive in raster order; those go on the end without a combine.
    if (AppendToLastBand(rect)) {
        return;
    }
    Combine(&rect, 1, OpUnion);
}

// Adds rect after the last rectangle. A region that cannot grow is left empty, as a failed
// combine leaves it, and the result is false.
bool Region::AppendRect(const Rect& rect)
{
    if (!Grow(&rects, &capacity, count + 1, count)) {
        Clear();
        return false;
    }
    rects[count] = rect;
    ++count;
    return true;
}

// Handles a rectangle entirely below the region, or one in the last band's rows that starts
// no further left than that band's last rectangle. False when neither applies.
bool Region::AppendToLastBand(const Rect& rect)
{
    Rect& last = rects[count - 1];
    if (rect.top >= last.bottom) {
        const bool lastBandIsOneSpan = count == 1 || rects[count - 2].top != last.top;
        if (rect.top == last.bottom && rect.left == last.left && rect.right == last.right &&
            lastBandIsOneSpan) {
            last.bottom = rect.bottom;
        } else if (!AppendRect(rect)) {
            return true;
        }
        extents.left = std::min(extents.left, rect.left);
        extents.right = std::max(extents.right, rect.right);
        extents.bottom = rect.bottom;
        return true;
    }
    if (rect.top != last.top || rect.bottom != last.bottom || rect.left < last.left) {
        return false;
    }
    if (rect.left <= last.right) {
        last.right = std::max(last.right, rect.right);
    } else if (!AppendRect(rect)) {
        return true;
    }
    extents.right = std::max(extents.right, rect.right);
    // The grown band may now equal the one above it.
    int32 bandStart = count - 1;
    while (bandStart > 0 && rects[bandStart - 1].top == rect.top) {
        --bandStart;
    }
    if (bandStart > 0) {
        int32 aboveEnd = bandStart;
        int32 aboveStart = aboveEnd - 1;
        while (aboveStart > 0 && rects[aboveStart - 1].top == rects[aboveEnd - 1].top) {
            --aboveStart;
        }
        int32 n = count - bandStart;
        if (rects[aboveStart].bottom == rects[bandStart].top && aboveEnd - aboveStart == n &&
            SameSpans(rects + aboveStart, rects + bandStart, n)) {
            int32 bottom = rects[bandStart].bottom;
            for (int32 i = aboveStart; i < aboveEnd; ++i) {
                rects[i].bottom = bottom;
            }
            count = bandStart;
        }
    }
    return true;
}

void Region::Union(const Region& other)
{
    if (other.count == 0 || &other == this) {
        return;
    }
    if (count == 0) {
        if (!Grow(&rects, &capacity, other.count, 0)) {
            Clear();
            return;
        }
        std::copy(other.rects, other.rects + other.count, rects);
        count = other.count;
        extents = other.extents;
        return;
    }
    if (other.extents.top >= rects[count - 1].bottom) {
        // Entirely below: its bands go on the end, the first one joined to the last band
        // where they meet with the same spans.
        // A region that could not grow is left empty, and stays so.
        for (int32 i = 0; i < other.count && count > 0; ++i) {
            if (!AppendToLastBand(other.rects[i])) {
                Combine(other.rects + i, 1, OpUnion);
            }
        }
        return;
    }
    Combine(other.rects, other.count, OpUnion);
}

void Region::Intersect(const Region& other)
{
    if (count == 0 || &other == this) {
        return;
    }
    if (other.count == 0 || !Overlaps(extents, other.extents)) {
        Clear();
        return;
    }
    if (other.count == 1 && Contains(other.rects[0], extents)) {
        return;
    }
    Combine(other.rects, other.count, OpIntersect);
}

void Region::Subtract(const Region& other)
{
    if (&other == this) {
        Clear();
        return;
    }
    if (count == 0 || other.count == 0 || !Overlaps(extents, other.extents)) {
        return;
    }
    Combine(other.rects, other.count, OpSubtract);
}

bool Region::IsEmpty() const
{
    return count == 0;
}

bool Region::ToRectList(RectList* list) const
{
    if (count == 0) {
        return false;
    }
    for (int32 i = 0; i < count; ++i) {
        // A rectangle the list cannot hold is dropped; the caller sees what it got.
        list->Add(rects[i]);
    }
    return !list->IsEmpty();
}

int32 Region::RectCount() const
{
    return count;
}

// Sweeps both operands band by band. Each stretch of rows in which neither operand changes
// its spans becomes one band of the result, merged with the band above when the spans match.
void Region::Combine(const Rect* other, int32 otherCount, CombineOp op)
{
    const Rect* a = rects;
    const int32 na = count;
    const Rect* b = other;
    const int32 nb = otherCount;
    spareCount = 0;
    spareLastBand = -1;

    int32 ia = 0;
    int32 ib = 0;
    int32 iaEnd = na > 0 ? BandEnd(a, na, 0) : 0;
    int32 ibEnd = nb > 0 ? BandEnd(b, nb, 0) : 0;
    int32 y;
    if (na == 0) {
        y = b[0].top;
    } else if (nb == 0) {
        y = a[0].top;
    } else {
        y = std::min(a[0].top, b[0].top);
    }
    bool ok = true;
    for (;;) {
        const bool aLeft = ia < na;
        const bool bLeft = ib < nb;
        if (op == OpUnion ? !(aLeft || bLeft) : op == OpIntersect ? !(aLeft && bLeft) : !aLeft) {
            break;
        }
        if (aLeft && a[ia].bottom <= y) {
            ia = iaEnd;
            iaEnd = ia < na ? BandEnd(a, na, ia) : ia;
            continue;
        }
        if (bLeft && b[ib].bottom <= y) {
            ib = ibEnd;
            ibEnd = ib < nb ? BandEnd(b, nb, ib) : ib;
            continue;
        }
        const bool aIn = aLeft && a[ia].top <= y;
        const bool bIn = bLeft && b[ib].top <= y;
        if (!aIn && !bIn) {
            if (aLeft && bLeft) {
                y = std::min(a[ia].top, b[ib].top);
            } else {
                y = aLeft ? a[ia].top : b[ib].top;
            }
            continue;
        }
        int32 yEnd = 0x7FFFFFFF;
        if (aLeft) {
            yEnd = std::min(yEnd, aIn ? a[ia].bottom : a[ia].top);
        }
        if (bLeft) {
            yEnd = std::min(yEnd, bIn ? b[ib].bottom : b[ib].top);
        }
        if (!CombineBand(op, y, yEnd, a + ia, aIn ? iaEnd - ia : 0, b + ib,
                         bIn ? ibEnd - ib : 0)) {
            ok = false;
            break;
        }
        y = yEnd;
    }
    if (!ok) {
        Clear();
        return;
    }
    std::swap(rects, spare);
    std::swap(capacity, spareCapacity);
    count = spareCount;
    UpdateExtents();
}

bool Region::CombineBand(CombineOp op, int32 top, int32 bottom, const Rect* a, int32 aCount,
                         const Rect* b, int32 bCount)
{
    const int32 bandStart = spareCount;
    int32 i = 0;
    int32 j = 0;
    if (op == OpUnion) {
        while (i < aCount || j < bCount) {
            const Rect& next = (j >= bCount || (i < aCount && a[i].left <= b[j].left)) ? a[i++] : b[j++];
            if (!EmitSpan(next.left, next.right, top, bottom, bandStart)) {
                return false;
            }
        }
    } else if (op == OpIntersect) {
        while (i < aCount && j < bCount) {
            const int32 left = std::max(a[i].left, b[j].left);
            const int32 right = std::min(a[i].right, b[j].right);
            if (left < right && !EmitSpan(left, right, top, bottom, bandStart)) {
                return false;
            }
            if (a[i].right < b[j].right) {
                ++i;
            } else {
                ++j;
            }
        }
    } else {
        for (; i < aCount; ++i) {
            int32 left = a[i].left;
            const int32 right = a[i].right;
            while (j < bCount && b[j].right <= left) {
                ++j;
            }
            for (int32 k = j; k < bCount && b[k].left < right && left < right; ++k) {
                if (b[k].left > left && !EmitSpan(left, b[k].left, top, bottom, bandStart)) {
                    return false;
                }
                left = std::max(left, b[k].right);
            }
            if (left < right && !EmitSpan(left, right, top, bottom, bandStart)) {
                return false;
            }
        }
    }
    const int32 n = spareCount - bandStart;
    if (n == 0) {
        return true;
    }
    if (spareLastBand >= 0) {
        const int32 above = bandStart - spareLastBand;
        if (spare[spareLastBand].bottom == top && above == n &&
            SameSpans(spare + spareLastBand, spare + bandStart, n)) {
            for (int32 k = spareLastBand; k < bandStart; ++k) {
                spare[k].bottom = bottom;
            }
            spareCount = bandStart;
            return true;
        }
    }
    spareLastBand = bandStart;
    return true;
}

bool Region::EmitSpan(int32 left, int32 right, int32 top, int32 bottom, int32 bandStart)
{
    if (spareCount > bandStart && spare[spareCount - 1].right >= left) {
        spare[spareCount - 1].right = std::max(spare[spareCount - 1].right, right);
        return true;
    }
    if (!Grow(&spare, &spareCapacity, spareCount + 1, spareCount)) {
        return false;
    }
    spare[spareCount] = MakeRect(left, top, right, bottom);
    ++spareCount;
    return true;
}

void Region::UpdateExtents()
{
    if (count == 0) {
        extents = MakeRect(0, 0, 0, 0);
        return;
    }
    extents = MakeRect(rects[0].left, rects[0].top, rects[0].right, rects[count - 1].bottom);
    for (int32 i = 1; i < count; ++i) {
        extents.left = std::min(extents.left, rects[i].left);
        extents.right = std::max(extents.right, rects[i].right);
    }
}
