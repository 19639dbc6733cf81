#include "screen/ChangeWatcher.h"

#include "platform/Clock.h"
#include "platform/DebugLog.h"
#include "geometry/RectList.h"
#include "screen/ChangedAreas.h"
#include "screen/CursorSource.h"
#include "screen/ScreenGrabber.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

const int32 TileSize = ChangedAreaTileSize;
// Longest sleep between two checks of the schedule; whatever cannot wait sets the wake signal.
const uint32 SleepStepMs = 500;
const uint32 StopWaitMs = 5000;
const uint32 StatisticsLogMs = 1000;

// Bit-reversed order: successive looks spread over the tile row, and any 32 / n consecutive
// groups of n offsets cover all 32.
const int32 SampleOrderTable[TileSize] = {
    0, 16, 8, 24, 4, 20, 12, 28, 2, 18, 10, 26, 6, 22, 14, 30,
    1, 17, 9, 25, 5, 21, 13, 29, 3, 19, 11, 27, 7, 23, 15, 31};

// tileChangedAt of a tile that has not changed since the picture was made.
const uint32 NeverChanged = 0;

// Idle looks are timed in groups this large before their pace is set from them.
const uint32 IdleLooksPerMeasure = 16;

bool Elapsed(uint32 now, uint32 since, uint32 ms)
{
    return now - since >= ms;
}

uint32 PlatformTicks()
{
    return TickCountMs();
}

// The pace at which looks that take costMs stay within IdleCpuPercent of the time.
uint32 PaceFor(uint32 costMs, uint32 floorMs)
{
    const uint32 pace = costMs * 100u / ChangeWatcher::IdleCpuPercent;
    return pace > floorMs ? pace : floorMs;
}

}  // namespace

ChangeWatcher::ChangeWatcher(ScreenGrabber* grabber, TickSource tickSource)
    : WorkerThread(0),
      grabber(grabber),
      cursor(0),
      width(grabber->Width()),
      height(grabber->Height()),
      bytesPerPixel(grabber->Format().bitsPerPixel / 8),
      rowBytes(0),
      picture(0),
      scratch(0),
      current(0),
      ticks(tickSource != 0 ? tickSource : &PlatformTicks),
      sampleRows(0),
      sampleWritten(0),
      uncountedPixels(0),
      marks(0),
      tilesPerRow(0),
      tileRows(0),
      sampleCursor(0),
      sampleCount(0),
      stopRequested(false),
      started(false),
      stopped(false),
      ended(false),
      sizeSerial(0),
      generation(0),
      lookSoon(true),
      lookNow(false),
      looking(false),
      wasPolling(false),
      lastPollWish(0),
      lastStreamWish(0),
      streamWished(false),
      lastActivity(0),
      lastComplete(0),
      nextLook(0),
      tileChangedAt(0),
      idleLookMsSum(0),
      idleLooksTimed(0),
      idleIntervalMs(ActiveIntervalMs),
      completeIntervalMs(CompleteLookMs),
      looks(0),
      completeLooks(0),
      pixelsRead(0),
      lastLogged(0),
      lastLoggedPixels(0),
      wakerCount(0)
{
    rowBytes = width * bytesPerPixel;
    const int32 size = grabber->FrameBufferSize();
    if (size > 0 && bytesPerPixel > 0) {
        picture = new (std::nothrow) uint8[size];
        current = grabber->DirectFrameBuffer();
        if (current == 0) {
            scratch = new (std::nothrow) uint8[size];
            current = scratch;
        }
        tilesPerRow = (width + TileSize - 1) / TileSize;
        tileRows = (height + TileSize - 1) / TileSize;
        marks = new (std::nothrow) uint8[tilesPerRow * tileRows];
        sampleRows = new (std::nothrow) int32[tileRows * ActiveSampleRows];
        sampleWritten = new (std::nothrow) uint8[tileRows * ActiveSampleRows];
        tileChangedAt = new (std::nothrow) uint32[tilesPerRow * tileRows];
    }
    if (picture == 0 || current == 0 || marks == 0 || sampleRows == 0 || sampleWritten == 0 ||
        tileChangedAt == 0) {
        delete[] picture;
        delete[] scratch;
        delete[] marks;
        delete[] sampleRows;
        delete[] sampleWritten;
        delete[] tileChangedAt;
        picture = 0;
        scratch = 0;
        current = 0;
        marks = 0;
        sampleRows = 0;
        sampleWritten = 0;
        tileChangedAt = 0;
        return;
    }
    std::fill(tileChangedAt, tileChangedAt + tilesPerRow * tileRows, NeverChanged);
    std::memset(picture, 0, static_cast<size_t>(size));
    if (scratch != 0) {
        std::memset(scratch, 0, static_cast<size_t>(size));
    }
    const uint32 now = Now();
    lastPollWish = now - PollingWishMs;
    lastActivity = now - ActiveHoldMs;
    lastComplete = now - CompleteLookMs;
    for (int32 i = 0; i < TileSize; ++i) {
        sampledAt[i] = lastComplete;
    }
    nextLook = now;
    lastLogged = now;
}

ChangeWatcher::~ChangeWatcher()
{
    Stop(StopWaitMs);
    delete[] picture;
    delete[] scratch;
    delete[] marks;
    delete[] sampleRows;
    delete[] sampleWritten;
    delete[] tileChangedAt;
}

void ChangeWatcher::StartLooking()
{
    started = true;
    Start();
}

bool ChangeWatcher::Stop(uint32 timeoutMs)
{
    if (!stopped) {
        stopped = true;
        stopRequested.Set(true);
        wake.Set();
    }
    if (!started || ended) {
        return true;
    }
    ended = Wait(timeoutMs);
    return ended;
}

void ChangeWatcher::KeepStreaming()
{
    ScopedLock hold(&lock);
    lastStreamWish = Now();
    streamWished = true;
}

void ChangeWatcher::KeepPolling()
{
    bool resumed;
    {
        ScopedLock hold(&lock);
        resumed = RenewPollingWishLocked();
    }
    if (resumed) {
        wake.Set();
    }
}

bool ChangeWatcher::RenewPollingWishLocked()
{
    const uint32 now = Now();
    const bool resumed = Elapsed(now, lastPollWish, PollingWishMs);
    lastPollWish = now;
    return resumed;
}

void ChangeWatcher::NoteActivity()
{
    bool soon = false;
    {
        ScopedLock hold(&lock);
        const uint32 now = Now();
        // Waking from idle: the denser sample at once rather than at the idle pace.
        soon = !ActiveLocked(now);
        lastActivity = now;
        if (soon) {
            lookNow = true;
        }
    }
    if (soon) {
        wake.Set();
    }
}

void ChangeWatcher::Report(const Rect& rect)
{
    {
        ScopedLock hold(&lock);
        Rect clipped;
        if (!IntersectRect(&clipped, rect, MakeRect(0, 0, width, height))) {
            return;
        }
        pendingReports.AddRect(clipped);
        lastActivity = Now();
    }
    wake.Set();
}

void ChangeWatcher::LookSoon()
{
    {
        ScopedLock hold(&lock);
        lookSoon = true;
        lastComplete = Now() - completeIntervalMs;
    }
    wake.Set();
}

void ChangeWatcher::ScreenSize(uint32* serial, int32* widthOut, int32* heightOut)
{
    ScopedLock hold(&lock);
    *serial = sizeSerial;
    *widthOut = width;
    *heightOut = height;
}

uint32 ChangeWatcher::Generation()
{
    ScopedLock hold(&lock);
    return generation;
}

uint32 ChangeWatcher::CompleteLooks()
{
    ScopedLock hold(&lock);
    return completeLooks;
}

void ChangeWatcher::TakeChanges(uint32* seen, bool polled, Region* changes)
{
    Region found;
    TakeChanges(seen, &found, changes);
    if (polled) {
        changes->Union(found);
    }
}

void ChangeWatcher::TakeChanges(uint32* seen, Region* found, Region* reported)
{
    ScopedLock hold(&lock);
    TakeChangesLocked(seen, found, reported);
}

ChangeWatcher::Visit::Visit()
    : polling(false), waker(SocketNone), sizeSerial(0), width(0), height(0), wakerKept(false)
{
}

void ChangeWatcher::TakeChanges(uint32* seen, Region* found, Region* reported, Visit* visit)
{
    bool resumed = false;
    {
        ScopedLock hold(&lock);
        if (visit->polling) {
            resumed = RenewPollingWishLocked();
        }
        visit->sizeSerial = sizeSerial;
        visit->width = width;
        visit->height = height;
        TakeChangesLocked(seen, found, reported);
        visit->wakerKept = visit->waker != SocketNone && KeepWakerLocked(visit->waker, *seen);
    }
    if (resumed) {
        wake.Set();
    }
}

void ChangeWatcher::TakeChangesLocked(uint32* seen, Region* found, Region* reported)
{
    if (*seen == generation) {
        return;
    }
    if (generation - *seen > static_cast<uint32>(GenerationsKept)) {
        found->AddRect(MakeRect(0, 0, width, height));
    } else {
        for (uint32 g = *seen + 1; g != generation + 1; ++g) {
            const uint32 at = g % GenerationsKept;
            reported->Union(reportedLog[at]);
            found->Union(polledLog[at]);
        }
    }
    *seen = generation;
}

void ChangeWatcher::CopyPicture(RectList* rects, uint8* frameBuffer)
{
    ScopedLock hold(&lock);
    if (picture == 0) {
        return;
    }
    Rect r;
    for (bool more = rects->First(&r); more; more = rects->Next(&r)) {
        if (r.left < 0 || r.top < 0 || r.right > width || r.bottom > height) {
            continue;
        }
        const size_t n = static_cast<size_t>(r.right - r.left) * bytesPerPixel;
        for (int32 y = r.top; y < r.bottom; ++y) {
            const size_t at = static_cast<size_t>(y) * rowBytes +
                              static_cast<size_t>(r.left) * bytesPerPixel;
            std::memcpy(frameBuffer + at, picture + at, n);
        }
    }
}

bool ChangeWatcher::WakeAtPublish(SocketHandle waker, uint32 seen)
{
    ScopedLock hold(&lock);
    return KeepWakerLocked(waker, seen);
}

bool ChangeWatcher::KeepWakerLocked(SocketHandle waker, uint32 seen)
{
    if (seen != generation) {
        SocketWake(waker);
        return true;
    }
    for (int32 i = 0; i < wakerCount; ++i) {
        if (wakers[i] == waker) {
            return true;
        }
    }
    if (wakerCount == WakersKept) {
        return false;
    }
    wakers[wakerCount++] = waker;
    return true;
}

void ChangeWatcher::ForgetWaker(SocketHandle waker)
{
    {
        ScopedLock hold(&lock);
        for (int32 i = 0; i < wakerCount; ++i) {
            if (wakers[i] == waker) {
                wakers[i] = wakers[--wakerCount];
                break;
            }
        }
    }
    // A publication may still be waking it from the list it took.
    ScopedLock pass(&wakeLock);
}

void ChangeWatcher::CopyArea(const Rect& rect, uint8* destination, int32 destinationRowBytes)
{
    const size_t span = static_cast<size_t>(rect.right - rect.left) * bytesPerPixel;
    ScopedLock hold(&lock);
    // An area asked for at a size the screen no longer has: the part still inside it is
    // copied, the rest is black.
    Rect inside;
    const bool any = picture != 0 && IntersectRect(&inside, rect, MakeRect(0, 0, width, height));
    if (!any || inside.left != rect.left || inside.top != rect.top ||
        inside.right != rect.right || inside.bottom != rect.bottom) {
        uint8* row = destination;
        for (int32 y = rect.top; y < rect.bottom; ++y) {
            std::memset(row, 0, span);
            row += destinationRowBytes;
        }
        if (!any) {
            return;
        }
    }
    const size_t n = static_cast<size_t>(inside.right - inside.left) * bytesPerPixel;
    const uint8* from = picture + static_cast<size_t>(inside.top) * rowBytes +
                        static_cast<size_t>(inside.left) * bytesPerPixel;
    uint8* to = destination + static_cast<size_t>(inside.top - rect.top) * destinationRowBytes +
                static_cast<size_t>(inside.left - rect.left) * bytesPerPixel;
    for (int32 y = inside.top; y < inside.bottom; ++y) {
        std::memcpy(to, from, n);
        to += destinationRowBytes;
        from += rowBytes;
    }
}

bool ChangeWatcher::FollowScreenSize()
{
    if (!grabber->FollowDisplaySize()) {
        return false;
    }
    ServerInitHeader init;
    grabber->GetServerInit(&init);
    const int32 newWidth = init.framebufferWidth;
    const int32 newHeight = init.framebufferHeight;
    const int32 size = grabber->FrameBufferSize();
    const uint8* direct = grabber->DirectFrameBuffer();
    const int32 newTilesPerRow = (newWidth + TileSize - 1) / TileSize;
    const int32 newTileRows = (newHeight + TileSize - 1) / TileSize;
    uint8* newPicture = new (std::nothrow) uint8[size];
    uint8* newScratch = direct == 0 ? new (std::nothrow) uint8[size] : 0;
    uint8* newMarks = new (std::nothrow) uint8[newTilesPerRow * newTileRows];
    int32* newSampleRows = new (std::nothrow) int32[newTileRows * ActiveSampleRows];
    uint8* newSampleWritten = new (std::nothrow) uint8[newTileRows * ActiveSampleRows];
    const int32 newTiles = newTilesPerRow * newTileRows;
    uint32* newTileChangedAt = new (std::nothrow) uint32[newTiles];
    const bool made = grabber->HasBitmap() && newPicture != 0 &&
                      (direct != 0 || newScratch != 0) && newMarks != 0 && newSampleRows != 0 &&
                      newSampleWritten != 0 && newTileChangedAt != 0;
    if (made) {
        // The new screen whole, before any connection can see the new size.
        const Rect screen = MakeRect(0, 0, newWidth, newHeight);
        if (newScratch != 0) {
            std::memset(newScratch, 0, static_cast<size_t>(size));
            grabber->Capture(screen, newScratch);
        } else {
            grabber->TransferDirect(screen);
        }
        std::memcpy(newPicture, newScratch != 0 ? newScratch : direct, static_cast<size_t>(size));
        uncountedPixels += static_cast<uint32>(newWidth * newHeight);
        // The tiles' history starts again: no tile of the new screen has repeated itself yet.
        std::fill(newTileChangedAt, newTileChangedAt + newTiles, NeverChanged);
    } else {
        DebugLog(LogFailure, "no memory for the screen at %dx%d, it is no longer looked at\n",
                 newWidth, newHeight);
        delete[] newPicture;
        delete[] newScratch;
        delete[] newMarks;
        delete[] newSampleRows;
        delete[] newSampleWritten;
        delete[] newTileChangedAt;
        newPicture = 0;
        newScratch = 0;
        newMarks = 0;
        newSampleRows = 0;
        newSampleWritten = 0;
        newTileChangedAt = 0;
    }
    uint8* oldPicture = picture;
    uint8* oldScratch = scratch;
    {
        ScopedLock hold(&lock);
        picture = newPicture;
        scratch = newScratch;
        current = newScratch != 0 ? newScratch : (made ? direct : 0);
        width = newWidth;
        height = newHeight;
        rowBytes = newWidth * bytesPerPixel;
        ++sizeSerial;
        // Reports of the old size mean nothing now: the whole new screen is new.
        pendingReports.Clear();
        ++generation;
        const uint32 at = generation % GenerationsKept;
        polledLog[at].Clear();
        reportedLog[at].Clear();
        polledLog[at].AddRect(MakeRect(0, 0, newWidth, newHeight));
        reportedLog[at].AddRect(MakeRect(0, 0, newWidth, newHeight));
        lastActivity = TickCountMs();
        for (int32 i = 0; i < wakerCount; ++i) {
            SocketWake(wakers[i]);
        }
        wakerCount = 0;
    }
    delete[] oldPicture;
    delete[] oldScratch;
    delete[] marks;
    delete[] sampleRows;
    delete[] sampleWritten;
    marks = newMarks;
    sampleRows = newSampleRows;
    sampleWritten = newSampleWritten;
    {
        // NewChange reads the tiles' history under the lock.
        ScopedLock hold(&lock);
        delete[] tileChangedAt;
        tileChangedAt = newTileChangedAt;
    }
    tilesPerRow = newTilesPerRow;
    tileRows = newTileRows;
    DebugLog(LogInfo, "screen size now %dx%d\n", newWidth, newHeight);
    return true;
}

int32 ChangeWatcher::MsUntilNextLook()
{
    ScopedLock hold(&lock);
    if (looking || lookSoon || lookNow || !pendingReports.IsEmpty()) {
        return 0;
    }
    const int32 left = static_cast<int32>(nextLook - Now());
    return left > 0 ? left : 0;
}

void ChangeWatcher::Statistics(uint32* looksOut, uint32* pixelsOut)
{
    ScopedLock hold(&lock);
    *looksOut = looks;
    *pixelsOut = pixelsRead;
}

int32 ChangeWatcher::SampleOffset(uint32 index)
{
    return SampleOrderTable[index % TileSize];
}

void ChangeWatcher::Capture(const Rect& rect)
{
    if (scratch == 0) {
        grabber->TransferDirect(rect);
    } else {
        grabber->Capture(rect, scratch);
    }
    uncountedPixels += static_cast<uint32>((rect.right - rect.left) * (rect.bottom - rect.top));
}

void ChangeWatcher::CaptureRows(const int32* rows, int32 count)
{
    if (count <= 0) {
        return;
    }
    if (scratch == 0) {
        grabber->TransferRowsDirect(rows, count, sampleWritten);
    } else {
        grabber->CaptureRows(rows, count, scratch, sampleWritten);
    }
    uncountedPixels += static_cast<uint32>(count * width);
}

void ChangeWatcher::CompareArea(const Rect& rect, RectList* found)
{
    // The picture is written only here, on the looking thread, so it is read without the lock,
    // and the lock is taken only for the tile rows that differ, to copy their changes.
    const size_t left = static_cast<size_t>(rect.left) * bytesPerPixel;
    const size_t span = static_cast<size_t>(rect.right - rect.left) * bytesPerPixel;
    const bool wholeRows = span == static_cast<size_t>(rowBytes);
    for (int32 top = rect.top; top < rect.bottom;) {
        const int32 edge = (top / TileSize + 1) * TileSize;
        const int32 bottom = edge < rect.bottom ? edge : rect.bottom;
        const size_t at = static_cast<size_t>(top) * rowBytes + left;
        bool same;
        if (wholeRows) {
            // Rows of the screen follow each other without a gap: one comparison for all.
            same = std::memcmp(current + at, picture + at,
                               static_cast<size_t>(bottom - top) * rowBytes) == 0;
        } else {
            same = true;
            for (int32 y = top; y < bottom && same; ++y) {
                const size_t row = at + static_cast<size_t>(y - top) * rowBytes;
                same = std::memcmp(current + row, picture + row, span) == 0;
            }
        }
        if (!same) {
            ScopedLock hold(&lock);
            FindChangedAreas(current, picture, rowBytes, bytesPerPixel,
                             MakeRect(rect.left, top, rect.right, bottom), found);
        }
        top = bottom;
    }
}

void ChangeWatcher::NoteCompared(uint32 start, bool everything)
{
    ScopedLock hold(&lock);
    if (everything) {
        for (int32 i = 0; i < TileSize; ++i) {
            sampledAt[i] = start;
        }
    } else {
        for (int32 j = 0; j < sampleCount; ++j) {
            sampledAt[SampleOffset(sampleCursor + j)] = start;
        }
    }
    // The offset compared longest ago decides when a complete look is due.
    uint32 oldest = sampledAt[0];
    for (int32 i = 1; i < TileSize; ++i) {
        if (static_cast<int32>(oldest - sampledAt[i]) > 0) {
            oldest = sampledAt[i];
        }
    }
    lastComplete = oldest;
}

bool ChangeWatcher::SampleLook(RectList* found)
{
    const size_t tileBytes = static_cast<size_t>(TileSize) * bytesPerPixel;
    std::memset(marks, 0, static_cast<size_t>(tilesPerRow * tileRows));
    int32 marked = 0;
    // All of the look's scanlines in one transfer.
    int32 rowCount = 0;
    for (int32 band = 0; band < tileRows; ++band) {
        for (int32 j = 0; j < sampleCount; ++j) {
            const int32 y = band * TileSize + SampleOffset(sampleCursor + j);
            if (y < height) {
                sampleRows[rowCount++] = y;
            }
        }
    }
    CaptureRows(sampleRows, rowCount);
    int32 sampled = 0;
    for (int32 band = 0; band < tileRows; ++band) {
        const int32 bandTop = band * TileSize;
        const int32 bandBottom = bandTop + TileSize < height ? bandTop + TileSize : height;
        uint8* bandMarks = marks + band * tilesPerRow;
        for (int32 j = 0; j < sampleCount; ++j) {
            const int32 y = bandTop + SampleOffset(sampleCursor + j);
            if (y >= bandBottom) {
                continue;
            }
            // A row the capture left as it was still equals the picture, which took every
            // change this thread captured.
            if (!sampleWritten[sampled++]) {
                continue;
            }
            const uint8* now = current + static_cast<size_t>(y) * rowBytes;
            const uint8* before = picture + static_cast<size_t>(y) * rowBytes;
            if (std::memcmp(now, before, static_cast<size_t>(rowBytes)) == 0) {
                continue;
            }
            for (int32 t = 0; t < tilesPerRow; ++t) {
                const size_t at = static_cast<size_t>(t) * tileBytes;
                const size_t n = at + tileBytes <= static_cast<size_t>(rowBytes)
                                     ? tileBytes
                                     : static_cast<size_t>(rowBytes) - at;
                if (!bandMarks[t] && std::memcmp(now + at, before + at, n) != 0) {
                    bandMarks[t] = 1;
                    ++marked;
                }
            }
        }
    }
    if (marked == 0) {
        return true;
    }
    if (marked * 4 >= tilesPerRow * tileRows) {
        return false;
    }
    // The tiles above and below a changed one, whose sampled scanlines the change may miss.
    for (int32 band = 0; band < tileRows; ++band) {
        for (int32 t = 0; t < tilesPerRow; ++t) {
            if (marks[band * tilesPerRow + t] != 1) {
                continue;
            }
            if (band > 0 && marks[(band - 1) * tilesPerRow + t] == 0) {
                marks[(band - 1) * tilesPerRow + t] = 2;
            }
            if (band + 1 < tileRows && marks[(band + 1) * tilesPerRow + t] == 0) {
                marks[(band + 1) * tilesPerRow + t] = 2;
            }
        }
    }
    // Runs of neighbouring marked tiles go out in one capture each.
    for (int32 band = 0; band < tileRows; ++band) {
        const int32 bandTop = band * TileSize;
        const int32 bandBottom = bandTop + TileSize < height ? bandTop + TileSize : height;
        const uint8* bandMarks = marks + band * tilesPerRow;
        for (int32 t = 0; t < tilesPerRow;) {
            if (!bandMarks[t]) {
                ++t;
                continue;
            }
            int32 end = t;
            while (end < tilesPerRow && bandMarks[end]) {
                ++end;
            }
            const int32 right = end * TileSize < width ? end * TileSize : width;
            const Rect run = MakeRect(t * TileSize, bandTop, right, bandBottom);
            Capture(run);
            CompareArea(run, found);
            t = end;
        }
    }
    return true;
}

void ChangeWatcher::Look(bool complete)
{
    if (picture == 0) {
        return;
    }
    // What the picture was filled with at a new size counts as a complete look.
    const bool resized = FollowScreenSize();
    if (picture == 0) {
        return;
    }
    Region reported;
    bool polling;
    {
        ScopedLock hold(&lock);
        looking = true;
        reported.Union(pendingReports);
        pendingReports.Clear();
        const uint32 now = Now();
        polling = !Elapsed(now, lastPollWish, PollingWishMs);
        sampleCount = ActiveLocked(now) ? ActiveSampleRows : IdleSampleRows;
    }

    RectList found;
    if (!reported.IsEmpty()) {
        RectList list;
        reported.ToRectList(&list);
        Rect r;
        for (bool more = list.First(&r); more; more = list.Next(&r)) {
            Capture(r);
            CompareArea(r, &found);
        }
    }
    complete = complete && polling;
    const uint32 start = Now();
    if (!complete && polling) {
        if (SampleLook(&found)) {
            NoteCompared(start, false);
            sampleCursor = (sampleCursor + static_cast<uint32>(sampleCount)) % TileSize;
        } else {
            complete = true;
        }
    }
    if (complete) {
        const Rect screen = MakeRect(0, 0, width, height);
        Capture(screen);
        CompareArea(screen, &found);
        NoteCompared(start, true);
    }
    const bool pointerChanged = cursor != 0 && cursor->Refresh();
    Publish(&found, reported, pointerChanged);

    ScopedLock hold(&lock);
    ++looks;
    pixelsRead += uncountedPixels;
    uncountedPixels = 0;
    if (complete || resized) {
        ++completeLooks;
    }
    looking = false;
}

void ChangeWatcher::Publish(RectList* found, const Region& reported, bool pointerChanged)
{
    if (found->IsEmpty() && reported.IsEmpty() && !pointerChanged) {
        return;
    }
    // A look finds changes tile row by tile row: each row's rectangles are combined among
    // themselves, and the row goes below what is there already, not through one combine with
    // the whole region per rectangle.
    Region polled;
    Region row;
    int32 rowTop = 0;
    Rect r;
    for (bool more = found->First(&r); more; more = found->Next(&r)) {
        const int32 top = r.top / TileSize;
        if (top != rowTop && !row.IsEmpty()) {
            polled.Union(row);
            row.Clear();
        }
        rowTop = top;
        row.AddRect(r);
    }
    polled.Union(row);
    lock.Enter();
    ++generation;
    const uint32 at = generation % GenerationsKept;
    polledLog[at].Clear();
    polledLog[at].Union(polled);
    reportedLog[at].Clear();
    reportedLog[at].Union(reported);
    const uint32 now = Now();
    if (NewChange(found, now)) {
        lastActivity = now;
    }
    const int32 count = wakerCount;
    wakerCount = 0;
    // Only this thread publishes, so waking is never in use here; entered before lock is
    // left, so that ForgetWaker waits for the pass.
    wakeLock.Enter();
    for (int32 i = 0; i < count; ++i) {
        waking[i] = wakers[i];
    }
    lock.Leave();
    for (int32 i = 0; i < count; ++i) {
        SocketWake(waking[i]);
    }
    wakeLock.Leave();
}

bool ChangeWatcher::NewChange(RectList* found, uint32 now)
{
    // The tiles the change touched; a rectangle of FindChangedAreas lies inside one tile, but
    // reported and merged ones may span several.
    int32 touched = 0;
    bool fresh = false;
    Rect r;
    for (bool more = found->First(&r); more; more = found->Next(&r)) {
        for (int32 row = r.top / TileSize; row * TileSize < r.bottom && row < tileRows; ++row) {
            for (int32 column = r.left / TileSize;
                 column * TileSize < r.right && column < tilesPerRow; ++column) {
                const int32 tile = row * tilesPerRow + column;
                ++touched;
                const uint32 last = tileChangedAt[tile];
                if (last == NeverChanged || Elapsed(now, last, RepeatWindowMs)) {
                    fresh = true;
                }
                // A change at the tick that is the marker is kept a millisecond later.
                tileChangedAt[tile] = now != NeverChanged ? now : now + 1;
            }
        }
    }
    return fresh || touched > RepeatedAreaTiles;
}

bool ChangeWatcher::ActiveLocked(uint32 now) const
{
    return !Elapsed(now, lastActivity, ActiveHoldMs);
}

int32 ChangeWatcher::SampleRowsNow()
{
    ScopedLock hold(&lock);
    return ActiveLocked(Now()) ? ActiveSampleRows : IdleSampleRows;
}

void ChangeWatcher::NoteLookCost(bool complete, bool idle, uint32 ms)
{
    ScopedLock hold(&lock);
    if (complete) {
        // One complete look is long enough to time by itself where its cost matters.
        completeIntervalMs = PaceFor(ms, CompleteLookMs);
        return;
    }
    if (!idle) {
        return;
    }
    idleLookMsSum += ms;
    if (++idleLooksTimed == IdleLooksPerMeasure) {
        idleIntervalMs = PaceFor(idleLookMsSum / IdleLooksPerMeasure, ActiveIntervalMs);
        idleLookMsSum = 0;
        idleLooksTimed = 0;
    }
}

void ChangeWatcher::LogStatistics(uint32 now)
{
    uint32 looksNow;
    uint32 pixelsNow;
    {
        ScopedLock hold(&lock);
        if (!Elapsed(now, lastLogged, StatisticsLogMs) || pixelsRead == lastLoggedPixels) {
            return;
        }
        lastLogged = now;
        lastLoggedPixels = pixelsRead;
        looksNow = looks;
        pixelsNow = pixelsRead;
    }
    DebugLog(LogInfo, "screen looks %u, pixels read %u\n", looksNow, pixelsNow);
}

uint32 ChangeWatcher::LookIfDue()
{
    const uint32 now = Now();
    bool complete = false;
    bool idle;
    {
        ScopedLock hold(&lock);
        const bool polling = !Elapsed(now, lastPollWish, PollingWishMs);
        const bool due = lookSoon || lookNow || !pendingReports.IsEmpty() ||
                         (polling && static_cast<int32>(now - nextLook) >= 0);
        if (!polling) {
            wasPolling = false;
        }
        if (!due) {
            const int32 left = static_cast<int32>(nextLook - now);
            return left > 0 && static_cast<uint32>(left) < SleepStepMs ? static_cast<uint32>(left)
                                                                        : SleepStepMs;
        }
        if (polling) {
            // Polling that starts again begins with the whole screen.
            complete = !wasPolling || lookSoon || Elapsed(now, lastComplete, completeIntervalMs);
            if (complete) {
                lastComplete = now;
            }
            wasPolling = true;
        }
        lookSoon = false;
        lookNow = false;
        idle = !ActiveLocked(now);
    }
    Look(complete);
    LogStatistics(now);

    const uint32 done = Now();
    NoteLookCost(complete, idle, done - now);
    ScopedLock hold(&lock);
    const bool active = ActiveLocked(done);
    const bool streaming = streamWished && !Elapsed(done, lastStreamWish, PollingWishMs);
    nextLook = done + (!active    ? idleIntervalMs
                       : streaming ? static_cast<uint32>(StreamingIntervalMs)
                                   : static_cast<uint32>(ActiveIntervalMs));
    if (idle && active) {
        // The thin idle sample found something new: the dense one at once, for the rest of
        // the change (a line of text and the caret below it, say) that the thin one missed.
        lookNow = true;
    }
    return 0;
}

uint32 ChangeWatcher::Run()
{
    while (!stopRequested.Get()) {
        const uint32 sleepMs = LookIfDue();
        if (sleepMs > 0) {
            wake.Wait(sleepMs);
        }
    }
    return 0;
}
