#ifndef VTS_SCREEN_CURSORSOURCE_H
#define VTS_SCREEN_CURSORSOURCE_H

#include "platform/CriticalSection.h"
#include "platform/Cursor.h"
#include "platform/Types.h"
#include "screen/CursorShape.h"

// The pointer shape every connection sends: the system's cursor, or the default style where
// the system shows none. Owned by the server and shared by the connection threads; each
// keeps the serial of the shape it sent last.
class CursorSource {
public:
    explicit CursorSource(CursorStyle fallback);

    // Any thread: looks at the system's cursor (its bitmaps only when it is another one).
    void Refresh();
    // Any thread: when the shape's serial differs from *seen, copies the shape, stores the
    // serial in *seen and returns true. A new viewer starts with *seen = 0.
    bool TakeIfChanged(uint32* seen, CursorShape* out);

private:
    CursorSource(const CursorSource&);
    CursorSource& operator=(const CursorSource&);
    // With the lock held: shape = newShape, a new serial if it differs.
    void Publish();

    CriticalSection lock;
    CursorStyle fallback;
    const void* token;
    bool looked;
    uint32 serial;
    CursorShape shape;
    CursorShape newShape;
    CursorBitmaps bitmaps;
};

#endif
