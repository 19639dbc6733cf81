#include "screen/CursorSource.h"

#include <cstring>

namespace {

const CursorReader PlatformReader = {&CurrentCursor, &ReadCursorBitmaps};

}  // namespace

CursorSource::CursorSource(CursorStyle fallback, const CursorReader* useReader)
    : reader(useReader != 0 ? *useReader : PlatformReader), fallback(fallback), token(0),
      looked(false), serial(0)
{
    std::memset(&shape, 0, sizeof shape);
    std::memset(&newShape, 0, sizeof newShape);
    std::memset(&bitmaps, 0, sizeof bitmaps);
}

bool CursorSource::Refresh()
{
    ScopedLock hold(&lock);
    const void* now = reader.current();
    if (looked && now == token) {
        return false;
    }
    looked = true;
    token = now;
    if (now != 0 && reader.read(now, &bitmaps)) {
        CursorFromBitmaps(bitmaps, &newShape);
    } else {
        MakeDefaultCursor(fallback, &newShape);
    }
    return Publish();
}

bool CursorSource::Publish()
{
    if (serial != 0 && SameCursorShape(shape, newShape)) {
        return false;
    }
    std::memcpy(&shape, &newShape, sizeof shape);
    ++serial;
    if (serial == 0) {
        serial = 1;
    }
    return true;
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
