#include "screen/CursorSource.h"

#include <cstring>

CursorSource::CursorSource(CursorStyle fallback)
    : fallback(fallback), token(0), looked(false), serial(0)
{
    std::memset(&shape, 0, sizeof shape);
    std::memset(&newShape, 0, sizeof newShape);
    std::memset(&bitmaps, 0, sizeof bitmaps);
}

void CursorSource::Refresh()
{
    ScopedLock hold(&lock);
    const void* now = CurrentCursor();
    if (looked && now == token) {
        return;
    }
    looked = true;
    token = now;
    if (now != 0 && ReadCursorBitmaps(now, &bitmaps)) {
        CursorFromBitmaps(bitmaps, &newShape);
    } else {
        MakeDefaultCursor(fallback, &newShape);
    }
    Publish();
}

void CursorSource::Publish()
{
    if (serial != 0 && SameCursorShape(shape, newShape)) {
        return;
    }
    std::memcpy(&shape, &newShape, sizeof shape);
    ++serial;
    if (serial == 0) {
        serial = 1;
    }
}

bool CursorSource::TakeIfChanged(uint32* seen, CursorShape* out)
{
    ScopedLock hold(&lock);
    if (serial == 0 || *seen == serial) {
        return false;
    }
    std::memcpy(out, &shape, sizeof shape);
    *seen = serial;
    return true;
}
