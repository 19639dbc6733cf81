#include "platform/Display.h"

#include <time.h>

#include "platform/posix/HostScreen.h"
#include "platform/posix/HostScreenSize.h"
#include "platform/posix/NativePixels.h"
#include "platform/posix/NearestColour.h"
#include "platform/posix/PosixDisplayTesting.h"
#include "platform/posix/RowConverter.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <pthread.h>

// GDI's display operations over the host screen VTS_SCREEN names. Every screen DC opens the
// screen afresh, so a change of VTS_SCREEN applies to the next DisplayGetScreenDc. Objects
// carry a tag so that a handle of the wrong kind is refused rather than misread.

namespace {

enum Tag {
    TagScreenDc = 0x53435244,
    TagMemoryDc = 0x4D454D44,
    TagStockBitmap = 0x53544F4B,
    TagDibSection = 0x44494253
};

struct DisplayContext;

struct GraphicsObject {
    uint32 tag;
};

struct DibSection : GraphicsObject {
    int32 width;
    int32 height;
    bool topDown;
    int32 rowBytes;
    uint8* pixels;
    DibLayout layout;
    RgbQuad colours[256];
    int32 colourCount;
    NearestColour nearest;
    DisplayContext* selectedInto;
    // Tells bitmaps apart, also one made where a deleted one was, and counts the changes of
    // its colour table: what a transfer's conversion into it depends on.
    uint32 serial;
    uint32 tableVersion;
};

struct DisplayContext {
    uint32 tag;
    int32 width;
    int32 height;
    int32 depth;
    // Screen DC: the screen it owns, a row buffer and the converter of its transfers.
    HostScreen* screen;
    uint8* rows;
    long rowsCapacity;
    RowConverter converter;
    // Screen DC: the screen's pixels as the last transfers read them, per row, so that a row
    // that is the same again is not converted again (as a display driver keeps what it has
    // copied). shadowValid marks the rows whose whole width was converted into the bitmap
    // shadowDib at shadowTable with shadowPalette; any other bitmap, table or palette makes
    // every row unknown again.
    uint8* shadow;
    uint8* shadowValid;
    uint32 shadowDib;
    uint32 shadowTable;
    RgbQuad shadowPalette[256];
    // Memory DC: the logical palette that palette-index colour tables refer to (GDI's
    // default palette, as every new DC has it), and its bitmap.
    RgbQuad palette[256];
    int32 paletteSize;
    GraphicsObject* selected;
};

// GDI's default logical palette: the 20 static colours, whatever the display.
enum { DefaultPaletteSize = 20 };
const uint8 DefaultPaletteColours[DefaultPaletteSize][3] = {
    {0x00, 0x00, 0x00}, {0x80, 0x00, 0x00}, {0x00, 0x80, 0x00}, {0x80, 0x80, 0x00},
    {0x00, 0x00, 0x80}, {0x80, 0x00, 0x80}, {0x00, 0x80, 0x80}, {0xC0, 0xC0, 0xC0},
    {0xC0, 0xDC, 0xC0}, {0xA6, 0xCA, 0xF0}, {0xFF, 0xFB, 0xF0}, {0xA0, 0xA0, 0xA4},
    {0x80, 0x80, 0x80}, {0xFF, 0x00, 0x00}, {0x00, 0xFF, 0x00}, {0xFF, 0xFF, 0x00},
    {0x00, 0x00, 0xFF}, {0xFF, 0x00, 0xFF}, {0x00, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF}};

void GdiDefaultPalette(RgbQuad out[256])
{
    std::memset(out, 0, 256 * sizeof(RgbQuad));
    for (int32 i = 0; i < DefaultPaletteSize; ++i) {
        out[i].red = DefaultPaletteColours[i][0];
        out[i].green = DefaultPaletteColours[i][1];
        out[i].blue = DefaultPaletteColours[i][2];
    }
}

void SelectDefaultPalette(DisplayContext* dc)
{
    GdiDefaultPalette(dc->palette);
    dc->paletteSize = DefaultPaletteSize;
}

// What a memory DC holds before anything is selected into it, as in GDI.
GraphicsObject stockBitmap = {TagStockBitmap};

pthread_mutex_t seamLock = PTHREAD_MUTEX_INITIALIZER;
int32 failingDibSections = 0;
uint32 dibSerials = 0;
uint32 transferDelayMs = 0;

// The test seam's slow display: a transfer takes this much longer.
void DelayTransfer()
{
    pthread_mutex_lock(&seamLock);
    const uint32 ms = transferDelayMs;
    pthread_mutex_unlock(&seamLock);
    if (ms > 0) {
        timespec pause;
        pause.tv_sec = static_cast<time_t>(ms / 1000);
        pause.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
        nanosleep(&pause, 0);
    }
}
const int32 MaxAttemptsKept = 32;
uint32 attemptColours[MaxAttemptsKept];
int32 attemptCount = 0;

bool NoteDibAttempt(uint32 coloursUsed)
{
    pthread_mutex_lock(&seamLock);
    if (attemptCount < MaxAttemptsKept)
        attemptColours[attemptCount++] = coloursUsed;
    const bool fail = failingDibSections > 0;
    if (fail)
        --failingDibSections;
    pthread_mutex_unlock(&seamLock);
    return fail;
}

DisplayContext* AsDc(DisplayDc dc, uint32 tag)
{
    DisplayContext* context = static_cast<DisplayContext*>(dc);
    return context != 0 && context->tag == tag ? context : 0;
}

DibSection* SelectedDib(DisplayDc memoryDc)
{
    DisplayContext* dc = AsDc(memoryDc, TagMemoryDc);
    if (dc == 0 || dc->selected->tag != TagDibSection)
        return 0;
    return static_cast<DibSection*>(dc->selected);
}

void SetMasks(DibLayout* layout, uint32 r, uint32 g, uint32 b)
{
    layout->masks[0] = r;
    layout->masks[1] = g;
    layout->masks[2] = b;
}

// Reads the description into dib; false for what GDI would refuse or what this display
// cannot hold.
bool Describe(const uint8* description, int32 colourTableForm, const DisplayContext* dc,
              DibSection* dib)
{
    BitmapInfoHeader header;
    std::memcpy(&header, description, sizeof(header));
    const int32 bpp = header.biBitCount;
    if (header.biSize < sizeof(BitmapInfoHeader) || header.biWidth <= 0 || header.biHeight == 0 ||
        header.biPlanes != 1 || (bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32))
        return false;
    const bool bitfields = header.biCompression == BitmapCompressionBitfields;
    if (!bitfields && header.biCompression != BitmapCompressionRgb)
        return false;
    if (bitfields && bpp != 16 && bpp != 32)
        return false;
    const int32 height = header.biHeight < 0 ? -header.biHeight : header.biHeight;
    if (header.biWidth > 16384 || height > 16384)
        return false;

    dib->width = header.biWidth;
    dib->height = height;
    dib->topDown = header.biHeight < 0;
    dib->rowBytes = ((bpp * header.biWidth + 31) / 32) * 4;
    dib->layout.bitsPerPixel = bpp;
    dib->layout.nearest = &dib->nearest;
    const uint8* tail = description + header.biSize;
    if (bitfields)
        std::memcpy(dib->layout.masks, tail, sizeof(dib->layout.masks));
    else if (bpp == 16)
        SetMasks(&dib->layout, 0x7C00, 0x03E0, 0x001F);
    else if (bpp == 32)
        SetMasks(&dib->layout, 0xFF0000, 0x00FF00, 0x0000FF);

    std::memset(dib->colours, 0, sizeof(dib->colours));
    dib->colourCount = 0;
    if (bpp == 8) {
        dib->colourCount = header.biClrUsed == 0 || header.biClrUsed > 256
                               ? 256
                               : static_cast<int32>(header.biClrUsed);
        // Palette indexes are resolved once, now, through the DC's logical palette; as in
        // GDI an index past its end wraps round.
        RgbQuad fallback[256];
        GdiDefaultPalette(fallback);
        const RgbQuad* logical = dc != 0 ? dc->palette : fallback;
        const int32 logicalSize = dc != 0 ? dc->paletteSize : DefaultPaletteSize;
        for (int32 i = 0; i < dib->colourCount; ++i) {
            if (colourTableForm == DibPalColours) {
                uint16 index;
                std::memcpy(&index, tail + 2 * i, 2);
                dib->colours[i] = logical[index % logicalSize];
            } else {
                std::memcpy(&dib->colours[i], tail + 4 * i, 4);
            }
            dib->colours[i].reserved = 0;
        }
        dib->nearest.SetTable(dib->colours, dib->colourCount);
    }
    return true;
}

}  // namespace

DisplayDc DisplayGetScreenDc()
{
    DisplayContext* dc = new (std::nothrow) DisplayContext;
    if (dc == 0)
        return 0;
    dc->screen = HostScreen::Open(std::getenv("VTS_SCREEN"));
    if (dc->screen == 0) {
        delete dc;
        return 0;
    }
    dc->tag = TagScreenDc;
    dc->width = dc->screen->Width();
    dc->height = dc->screen->Height();
    dc->depth = dc->screen->Depth();
    dc->rows = 0;
    dc->rowsCapacity = 0;
    dc->shadow = 0;
    dc->shadowValid = 0;
    dc->shadowDib = 0;
    dc->shadowTable = 0;
    SelectDefaultPalette(dc);
    dc->selected = &stockBitmap;
    return dc;
}

void DisplayReleaseScreenDc(DisplayDc screenDc)
{
    DisplayContext* dc = AsDc(screenDc, TagScreenDc);
    if (dc == 0)
        return;
    dc->tag = 0;
    delete dc->screen;
    delete[] dc->rows;
    delete[] dc->shadow;
    delete[] dc->shadowValid;
    delete dc;
}

DisplayDc DisplayCreateMemoryDc(DisplayDc screenDc)
{
    DisplayContext* screen = AsDc(screenDc, TagScreenDc);
    if (screen == 0)
        return 0;
    DisplayContext* dc = new (std::nothrow) DisplayContext;
    if (dc == 0)
        return 0;
    dc->tag = TagMemoryDc;
    dc->width = screen->width;
    dc->height = screen->height;
    dc->depth = screen->depth;
    dc->screen = 0;
    dc->rows = 0;
    dc->rowsCapacity = 0;
    dc->shadow = 0;
    dc->shadowValid = 0;
    dc->shadowDib = 0;
    dc->shadowTable = 0;
    // Not the screen's palette: a new DC holds the default one until a program selects its
    // own, which the server never does.
    SelectDefaultPalette(dc);
    dc->selected = &stockBitmap;
    return dc;
}

void DisplayDeleteDc(DisplayDc memoryDc)
{
    DisplayContext* dc = AsDc(memoryDc, TagMemoryDc);
    if (dc == 0)
        return;
    if (dc->selected->tag == TagDibSection)
        static_cast<DibSection*>(dc->selected)->selectedInto = 0;
    dc->tag = 0;
    delete dc;
}

namespace {

// A screen DC takes a requested size when its size is asked for, as a display's resolution
// is seen to change there; its transfers go on reading the screen it had until then.
void FollowRequestedSize(DisplayContext* dc)
{
    int32 width;
    int32 height;
    if (!RequestedHostScreenSize(&width, &height) ||
        (width == dc->width && height == dc->height))
        return;
    HostScreen* resized = HostScreen::Open(std::getenv("VTS_SCREEN"), width, height);
    if (resized == 0)
        return;
    delete dc->screen;
    dc->screen = resized;
    dc->width = resized->Width();
    dc->height = resized->Height();
    // The rows kept of the old screen are of the old size: kept anew at the next transfer.
    delete[] dc->shadow;
    delete[] dc->shadowValid;
    dc->shadow = 0;
    dc->shadowValid = 0;
}

}  // namespace

void DisplayGetDesktopRect(DisplayRect* out)
{
    HostScreenSetting setting;
    ParseHostScreenSetting(std::getenv("VTS_SCREEN"), &setting);
    int32 width;
    int32 height;
    if (RequestedHostScreenSize(&width, &height)) {
        setting.width = width;
        setting.height = height;
    }
    out->left = 0;
    out->top = 0;
    out->right = setting.width;
    out->bottom = setting.height;
}

int32 DisplayGetDeviceCaps(DisplayDc handle, int32 capability)
{
    DisplayContext* dc = AsDc(handle, TagScreenDc);
    if (dc != 0 && (capability == DisplayCapHorzRes || capability == DisplayCapVertRes))
        FollowRequestedSize(dc);
    if (dc == 0)
        dc = AsDc(handle, TagMemoryDc);
    if (dc == 0)
        return 0;
    switch (capability) {
    case DisplayCapHorzRes:
        return dc->width;
    case DisplayCapVertRes:
        return dc->height;
    case DisplayCapBitsPixel:
        return dc->depth;
    case DisplayCapPlanes:
        return 1;
    default:
        return 0;
    }
}

DisplayObject DisplayCreateDibSection(DisplayDc memoryDc, const void* description,
                                      int32 colourTableForm, void** bits)
{
    if (bits != 0)
        *bits = 0;
    if (description == 0)
        return 0;
    BitmapInfoHeader header;
    std::memcpy(&header, description, sizeof(header));
    if (NoteDibAttempt(header.biClrUsed))
        return 0;

    DibSection* dib = new (std::nothrow) DibSection;
    if (dib == 0)
        return 0;
    dib->tag = TagDibSection;
    dib->pixels = 0;
    dib->selectedInto = 0;
    dib->tableVersion = 0;
    pthread_mutex_lock(&seamLock);
    dib->serial = ++dibSerials;
    pthread_mutex_unlock(&seamLock);
    std::memset(&dib->layout, 0, sizeof(dib->layout));
    const DisplayContext* dc = AsDc(memoryDc, TagMemoryDc);
    if (!Describe(static_cast<const uint8*>(description), colourTableForm, dc, dib)) {
        delete dib;
        return 0;
    }
    const long size = static_cast<long>(dib->rowBytes) * dib->height;
    dib->pixels = new (std::nothrow) uint8[size];
    if (dib->pixels == 0) {
        delete dib;
        return 0;
    }
    std::memset(dib->pixels, 0, size);
    if (bits != 0)
        *bits = dib->pixels;
    return static_cast<GraphicsObject*>(dib);
}

DisplayObject DisplaySelectObject(DisplayDc handle, DisplayObject object)
{
    DisplayContext* dc = AsDc(handle, TagMemoryDc);
    GraphicsObject* chosen = static_cast<GraphicsObject*>(object);
    if (dc == 0 || chosen == 0)
        return 0;
    if (chosen->tag != TagStockBitmap && chosen->tag != TagDibSection)
        return 0;
    if (chosen->tag == TagDibSection) {
        DibSection* dib = static_cast<DibSection*>(chosen);
        // A bitmap is selected into one DC at a time.
        if (dib->selectedInto != 0 && dib->selectedInto != dc)
            return 0;
        dib->selectedInto = dc;
    }
    GraphicsObject* previous = dc->selected;
    if (previous != chosen && previous->tag == TagDibSection)
        static_cast<DibSection*>(previous)->selectedInto = 0;
    dc->selected = chosen;
    return previous;
}

void DisplayDeleteObject(DisplayObject object)
{
    GraphicsObject* victim = static_cast<GraphicsObject*>(object);
    if (victim == 0 || victim->tag != TagDibSection)
        return;  // stock objects are never deleted
    DibSection* dib = static_cast<DibSection*>(victim);
    // As in GDI, a bitmap still selected into a DC is not deleted.
    if (dib->selectedInto != 0)
        return;
    dib->tag = 0;
    delete[] dib->pixels;
    delete dib;
}

namespace {

bool HoldRows(DisplayContext* source, long needed)
{
    if (source->rowsCapacity >= needed)
        return true;
    delete[] source->rows;
    source->rows = new (std::nothrow) uint8[needed];
    source->rowsCapacity = source->rows != 0 ? needed : 0;
    return source->rows != 0;
}

// The shadow of source's rows for transfers into dib with palette; false without one (packed
// pixels, whose bytes hold neighbours a transfer did not convert, or no memory).
bool HoldShadow(DisplayContext* source, const DibSection* dib, const RgbQuad* palette)
{
    if (source->depth < 8)
        return false;
    if (source->shadow == 0) {
        const long size = NativeRowBytes(source->width, source->depth) * source->height;
        source->shadow = new (std::nothrow) uint8[size];
        source->shadowValid = new (std::nothrow) uint8[source->height];
        if (source->shadow == 0 || source->shadowValid == 0) {
            delete[] source->shadow;
            delete[] source->shadowValid;
            source->shadow = 0;
            source->shadowValid = 0;
            return false;
        }
        std::memset(source->shadow, 0, static_cast<size_t>(size));
        std::memset(source->shadowValid, 0, static_cast<size_t>(source->height));
        source->shadowDib = 0;
    }
    if (source->shadowDib != dib->serial || source->shadowTable != dib->tableVersion ||
        std::memcmp(source->shadowPalette, palette, sizeof(source->shadowPalette)) != 0) {
        std::memset(source->shadowValid, 0, source->height);
        source->shadowDib = dib->serial;
        source->shadowTable = dib->tableVersion;
        std::memcpy(source->shadowPalette, palette, sizeof(source->shadowPalette));
    }
    return true;
}

// Reads count screen rows (rows[i], or top + i without a list) and converts columns
// left .. right - 1 of each into the bitmap, those only that differ from what the bitmap
// already holds. written: null, or count flags, 1 for each row converted.
bool Transfer(DibSection* dib, DisplayContext* source, int32 left, int32 right, int32 top,
              const int32* rows, int32 count, uint8* written)
{
    if (written != 0)
        std::memset(written, 1, static_cast<size_t>(count));
    const long nativeRowBytes = NativeRowBytes(source->width, source->depth);
    RgbQuad palette[256];
    source->screen->ReadPalette(palette);
    if (!source->converter.Prepare(source->depth, palette, dib->layout, source->width))
        return false;
    const bool shadowing = HoldShadow(source, dib, palette);
    const long pixelBytes = source->depth / 8;
    const size_t from = static_cast<size_t>(left * pixelBytes);
    const size_t span = static_cast<size_t>((right - left) * pixelBytes);
    const bool wholeRows = left == 0 && right == source->width;
    if (shadowing && source->screen->RefreshesInPlace()) {
        // The screen compares its rows with the shadow itself: an unchanged row is read once,
        // and only the columns asked for.
        if (!HoldRows(source, count))
            return false;
        uint8* changed = source->rows;
        if (!source->screen->RefreshRows(rows, top, count, static_cast<long>(from),
                                         static_cast<long>(span), source->shadow, changed)) {
            // Part of the shadow may hold pixels the bitmap never got.
            for (int32 i = 0; i < count; ++i)
                source->shadowValid[rows != 0 ? rows[i] : top + i] = 0;
            return false;
        }
        for (int32 i = 0; i < count; ++i) {
            const int32 row = rows != 0 ? rows[i] : top + i;
            if (!changed[i] && source->shadowValid[row]) {
                if (written != 0)
                    written[i] = 0;
                continue;
            }
            if (wholeRows)
                source->shadowValid[row] = 1;
            const int32 dibRow = dib->topDown ? row : dib->height - 1 - row;
            source->converter.Convert(source->shadow + static_cast<long>(row) * nativeRowBytes,
                                      left, right - left,
                                      dib->pixels + static_cast<long>(dibRow) * dib->rowBytes);
        }
        return true;
    }
    if (!HoldRows(source, nativeRowBytes * count))
        return false;
    const bool read = rows != 0 ? source->screen->ReadScanlines(rows, count, source->rows)
                                : source->screen->ReadRows(top, count, source->rows);
    if (!read)
        return false;
    for (int32 i = 0; i < count; ++i) {
        const int32 row = rows != 0 ? rows[i] : top + i;
        const uint8* native = source->rows + i * nativeRowBytes;
        if (shadowing) {
            uint8* kept = source->shadow + static_cast<long>(row) * nativeRowBytes;
            if (source->shadowValid[row] && std::memcmp(kept + from, native + from, span) == 0) {
                if (written != 0)
                    written[i] = 0;
                continue;
            }
            std::memcpy(kept + from, native + from, span);
            if (wholeRows)
                source->shadowValid[row] = 1;
        }
        const int32 dibRow = dib->topDown ? row : dib->height - 1 - row;
        source->converter.Convert(native, left, right - left,
                                  dib->pixels + static_cast<long>(dibRow) * dib->rowBytes);
    }
    return true;
}

}  // namespace

bool DisplayBlockTransfer(DisplayDc memoryDc, int32 x, int32 y, int32 w, int32 h,
                          DisplayDc screenDc)
{
    DibSection* dib = SelectedDib(memoryDc);
    DisplayContext* source = AsDc(screenDc, TagScreenDc);
    if (dib == 0 || source == 0)
        return false;

    // Clip to both the screen and the bitmap, as GDI does.
    int32 left = x < 0 ? 0 : x, top = y < 0 ? 0 : y;
    int32 right = x + w, bottom = y + h;
    const int32 limitX = source->width < dib->width ? source->width : dib->width;
    const int32 limitY = source->height < dib->height ? source->height : dib->height;
    if (right > limitX)
        right = limitX;
    if (bottom > limitY)
        bottom = limitY;
    if (left >= right || top >= bottom)
        return true;
    DelayTransfer();
    return Transfer(dib, source, left, right, top, 0, bottom - top, 0);
}

bool DisplayBlockTransferRows(DisplayDc memoryDc, int32 x, int32 w, const int32* rows,
                              int32 count, DisplayDc screenDc, uint8* written)
{
    if (written != 0 && count > 0)
        std::memset(written, 0, static_cast<size_t>(count));
    DibSection* dib = SelectedDib(memoryDc);
    DisplayContext* source = AsDc(screenDc, TagScreenDc);
    if (dib == 0 || source == 0 || (count > 0 && rows == 0))
        return false;
    DelayTransfer();
    int32 left = x < 0 ? 0 : x;
    int32 right = x + w;
    const int32 limitX = source->width < dib->width ? source->width : dib->width;
    const int32 limitY = source->height < dib->height ? source->height : dib->height;
    if (right > limitX)
        right = limitX;
    if (left >= right)
        return true;
    // Rows outside both are clipped away, as their one-row transfers would be.
    const int32 Step = 256;
    int32 inside[Step];
    int32 insideAt[Step];
    uint8 insideWritten[Step];
    for (int32 done = 0; done < count;) {
        int32 n = 0;
        for (; done < count && n < Step; ++done) {
            if (rows[done] >= 0 && rows[done] < limitY) {
                insideAt[n] = done;
                inside[n++] = rows[done];
            }
        }
        if (n == 0)
            continue;
        const bool ok = Transfer(dib, source, left, right, 0, inside, n, insideWritten);
        if (written != 0) {
            for (int32 i = 0; i < n; ++i)
                written[insideAt[i]] = ok ? insideWritten[i] : 1;
        }
        if (!ok) {
            // What the rest would have done is unknown too.
            if (written != 0)
                std::memset(written + done, 1, static_cast<size_t>(count - done));
            return false;
        }
    }
    return true;
}

int32 DisplayGetSystemPaletteEntries(DisplayDc screenDc, int32 first, int32 count,
                                     PaletteEntry* out)
{
    DisplayContext* dc = AsDc(screenDc, TagScreenDc);
    if (dc == 0 || out == 0)
        return 0;
    const int32 size = NativePaletteSize(dc->depth);
    if (first < 0 || first >= size || count <= 0)
        return 0;
    const int32 n = count < size - first ? count : size - first;
    RgbQuad palette[256];
    dc->screen->ReadPalette(palette);
    for (int32 i = 0; i < n; ++i) {
        out[i].red = palette[first + i].red;
        out[i].green = palette[first + i].green;
        out[i].blue = palette[first + i].blue;
        out[i].flags = 0;
    }
    return n;
}

int32 DisplayGetDibColourTable(DisplayDc memoryDc, int32 first, int32 count, RgbQuad* out)
{
    DibSection* dib = SelectedDib(memoryDc);
    if (dib == 0 || out == 0 || first < 0 || first >= dib->colourCount || count <= 0)
        return 0;
    const int32 n = count < dib->colourCount - first ? count : dib->colourCount - first;
    std::memcpy(out, dib->colours + first, n * sizeof(RgbQuad));
    return n;
}

int32 DisplaySetDibColourTable(DisplayDc memoryDc, int32 first, int32 count,
                               const RgbQuad* colours)
{
    DibSection* dib = SelectedDib(memoryDc);
    if (dib == 0 || colours == 0 || first < 0 || first >= dib->colourCount || count <= 0)
        return 0;
    const int32 n = count < dib->colourCount - first ? count : dib->colourCount - first;
    std::memcpy(dib->colours + first, colours, n * sizeof(RgbQuad));
    for (int32 i = first; i < first + n; ++i)
        dib->colours[i].reserved = 0;
    ++dib->tableVersion;
    dib->nearest.SetTable(dib->colours, dib->colourCount);
    return n;
}

void PosixDisplayDelayBlockTransfers(uint32 ms)
{
    pthread_mutex_lock(&seamLock);
    transferDelayMs = ms;
    pthread_mutex_unlock(&seamLock);
}

void PosixDisplayFailDibSections(int32 count)
{
    pthread_mutex_lock(&seamLock);
    failingDibSections = count;
    pthread_mutex_unlock(&seamLock);
}

int32 PosixDisplayTakeDibAttempts(uint32* coloursUsed, int32 max)
{
    pthread_mutex_lock(&seamLock);
    const int32 n = attemptCount < max ? attemptCount : max;
    std::memcpy(coloursUsed, attemptColours, n * sizeof(uint32));
    attemptCount = 0;
    pthread_mutex_unlock(&seamLock);
    return n;
}
