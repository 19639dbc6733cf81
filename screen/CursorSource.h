#ifndef VTS_SCREEN_CURSORSOURCE_H
#define VTS_SCREEN_CURSORSOURCE_H

#include "platform/CriticalSection.h"
#include "platform/Cursor.h"
#include "platform/Types.h"
#include "screen/CursorShape.h"

// Where the system's cursor is read: the platform's (CurrentCursor, ReadCursorBitmaps) unless
// a test gives its own.
struct CursorReader {
    const void* (*current)();
    bool (*read)(const void* cursor, CursorBitmaps* out);
};

// The pointer shape every connection sends: the system's cursor, or the default style where
// the system shows none. Owned by the server; the change watcher refreshes it once a look and
// the connection threads take it from there, each keeping the serial of the shape it sent
// last.
class CursorSource {
public:
    // reader: null for the platform's.
    explicit CursorSource(CursorStyle fallback, const CursorReader* reader = 0);

    // Any thread: looks at the system's cursor (its bitmaps only when it is another one).
    // True when the shape changed, and TakeIfChanged hands out the new one.
    bool Refresh();
    // Any thread: when the shape's serial differs from *seen, copies the shape, stores the
    // serial in *seen and returns true. A new viewer starts with *seen = 0.
    bool TakeIfChanged(uint32* seen, CursorShape* out);

private:
    CursorSource(const CursorSource&);
    CursorSource& operator=(const CursorSource&);
    // With the lock held: shape = newShape, a new serial if it differs (then true).
    bool Publish();

    CriticalSection lock;
    CursorReader reader;
    CursorStyle fallback;
    const void* token;
    bool looked;
    uint32 serial;
    CursorShape shape;
    CursorShape newShape;
    CursorBitmaps bitmaps;
};

#endif
