#include "geometry/RectList.h"

#include <algorithm>
#include <new>

namespace {

bool TopIsLower(const Rect& a, const Rect& b)
{
    return a.top > b.top;
}

}

RectList::RectList() : count(0), capacity(GrowStep), cursor(0), array(inlineArray)
{
}

RectList::~RectList()
{
    if (array != inlineArray) {
        delete[] array;
    }
}

bool RectList::Add(const Rect& rect)
{
    if (count == capacity) {
        if (capacity > 0x7FFFFFFF - GrowStep) {
            return false;
        }
        Rect* grown = new (std::nothrow) Rect[capacity + GrowStep];
        if (grown == 0) {
            return false;
        }
        std::copy(array, array + count, grown);
        if (array != inlineArray) {
            delete[] array;
        }
        array = grown;
        capacity += GrowStep;
    }
    array[count] = rect;
    ++count;
    return true;
}

bool RectList::First(Rect* out)
{
    if (count == 0) {
        return false;
    }
    cursor = count - 1;
    *out = array[cursor];
    return true;
}

bool RectList::Next(Rect* out)
{
    if (count == 0 || cursor <= 0) {
        return false;
    }
    --cursor;
    *out = array[cursor];
    return true;
}

void RectList::Clear()
{
    count = 0;
    cursor = 0;
}

bool RectList::IsEmpty() const
{
    return count == 0;
}

void RectList::SortByTop()
{
    // Reading runs from the end of the array, so the array itself holds descending tops.
    std::sort(array, array + count, TopIsLower);
}

int32 RectList::Count() const
{
    return count;
}

int32 RectList::Capacity() const
{
    return capacity;
}
