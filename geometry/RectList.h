#ifndef VTS_GEOMETRY_RECTLIST_H
#define VTS_GEOMETRY_RECTLIST_H

#include "platform/Types.h"
#include "geometry/Rect.h"

// A growable array of rectangles, read from the most recently added one back to the first.
// The first ten rectangles live inside the object, so a small list costs no heap block; past
// that the array grows by ten at a time. Owned by its holder; no locking.
class RectList {
public:
    RectList();
    virtual ~RectList();

    // Appends rect. False, leaving the list as it was, when no larger array can be had.
    bool Add(const Rect& rect);
    // Reading: First gives the most recently added rectangle, each Next the one added before.
    bool First(Rect* out);
    bool Next(Rect* out);
    // Empties the list; the array and its capacity stay.
    void Clear();
    bool IsEmpty() const;
    // Reorders so that First/Next visit ascending top edges; order among equal tops is open.
    void SortByTop();

    int32 Count() const;
    int32 Capacity() const;

private:
    enum { GrowStep = 10 };

    RectList(const RectList&);
    RectList& operator=(const RectList&);

    int32 count;
    int32 capacity;
    int32 cursor;
    Rect* array;
    Rect inlineArray[GrowStep];
};

#endif
