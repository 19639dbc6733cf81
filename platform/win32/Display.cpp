#include "platform/Display.h"

#include <windows.h>

#include <cstring>
#include <new>

// GDI as the device has it. Our records mirror GDI's own, so they are handed over as they are.

typedef char StaticCheckRect[sizeof(DisplayRect) == sizeof(RECT) ? 1 : -1];
typedef char StaticCheckPaletteEntry[sizeof(PaletteEntry) == sizeof(PALETTEENTRY) ? 1 : -1];
typedef char StaticCheckRgbQuad[sizeof(RgbQuad) == sizeof(RGBQUAD) ? 1 : -1];
typedef char StaticCheckHeader[sizeof(BitmapInfoHeader) == sizeof(BITMAPINFOHEADER) ? 1 : -1];

namespace {

HDC AsDc(DisplayDc dc)
{
    return static_cast<HDC>(dc);
}

}  // namespace

DisplayDc DisplayGetScreenDc()
{
    return GetDC(0);
}

void DisplayReleaseScreenDc(DisplayDc screenDc)
{
    if (screenDc != 0)
        ReleaseDC(0, AsDc(screenDc));
}

DisplayDc DisplayCreateMemoryDc(DisplayDc screenDc)
{
    return CreateCompatibleDC(AsDc(screenDc));
}

void DisplayDeleteDc(DisplayDc memoryDc)
{
    if (memoryDc != 0)
        DeleteDC(AsDc(memoryDc));
}

void DisplayGetDesktopRect(DisplayRect* out)
{
    RECT r;
    if (!GetWindowRect(GetDesktopWindow(), &r)) {
        r.left = r.top = r.right = r.bottom = 0;
    }
    out->left = r.left;
    out->top = r.top;
    out->right = r.right;
    out->bottom = r.bottom;
}

int32 DisplayGetDeviceCaps(DisplayDc dc, int32 capability)
{
    return GetDeviceCaps(AsDc(dc), capability);
}

DisplayObject DisplayCreateDibSection(DisplayDc memoryDc, const void* description,
                                      int32 colourTableForm, void** bits)
{
    return CreateDIBSection(AsDc(memoryDc), static_cast<const BITMAPINFO*>(description),
                            static_cast<UINT>(colourTableForm), bits, 0, 0);
}

DisplayObject DisplaySelectObject(DisplayDc dc, DisplayObject object)
{
    return SelectObject(AsDc(dc), static_cast<HGDIOBJ>(object));
}

void DisplayDeleteObject(DisplayObject object)
{
    if (object != 0)
        DeleteObject(static_cast<HGDIOBJ>(object));
}

bool DisplayBlockTransfer(DisplayDc memoryDc, int32 x, int32 y, int32 w, int32 h,
                          DisplayDc screenDc)
{
    return BitBlt(AsDc(memoryDc), x, y, w, h, AsDc(screenDc), x, y, SRCCOPY) != 0;
}

namespace {

bool TransferRowsOneByOne(HDC memoryDc, int32 x, int32 w, const int32* rows, int32 count,
                          HDC screenDc)
{
    bool ok = true;
    for (int32 i = 0; i < count; ++i) {
        if (BitBlt(memoryDc, x, rows[i], w, 1, screenDc, x, rows[i], SRCCOPY) == 0)
            ok = false;
    }
    return ok;
}

}  // namespace

// One BitBlt for all the rows, clipped to them: each call into GDI costs far more on the device
// than the copy of a scanline, and the clip keeps the copy to the listed rows (reading the
// rows between them would cost display-memory bandwidth instead).
bool DisplayBlockTransferRows(DisplayDc memoryDc, int32 x, int32 w, const int32* rows,
                              int32 count, DisplayDc screenDc, uint8* written)
{
    if (count <= 0)
        return true;
    // GDI does not say what a transfer changed.
    if (written != 0)
        std::memset(written, 1, static_cast<size_t>(count));
    if (count == 1)
        return TransferRowsOneByOne(AsDc(memoryDc), x, w, rows, count, AsDc(screenDc));
    const size_t bytes = sizeof(RGNDATAHEADER) + sizeof(RECT) * static_cast<size_t>(count);
    uint8* block = new (std::nothrow) uint8[bytes];
    if (block == 0)
        return TransferRowsOneByOne(AsDc(memoryDc), x, w, rows, count, AsDc(screenDc));
    RGNDATAHEADER header;
    std::memset(&header, 0, sizeof(header));
    header.dwSize = sizeof(RGNDATAHEADER);
    header.iType = RDH_RECTANGLES;
    // The rows in ascending order, each once, as a region's rectangles are kept.
    RECT* rects = reinterpret_cast<RECT*>(block + sizeof(RGNDATAHEADER));
    int32 n = 0;
    for (int32 i = 0; i < count; ++i) {
        const int32 row = rows[i];
        int32 at = n;
        while (at > 0 && rects[at - 1].top > row)
            --at;
        if (at > 0 && rects[at - 1].top == row)
            continue;
        std::memmove(rects + at + 1, rects + at, sizeof(RECT) * static_cast<size_t>(n - at));
        rects[at].left = x;
        rects[at].right = x + w;
        rects[at].top = row;
        rects[at].bottom = row + 1;
        ++n;
    }
    header.nCount = static_cast<DWORD>(n);
    header.nRgnSize = static_cast<DWORD>(sizeof(RECT) * static_cast<size_t>(n));
    header.rcBound.left = x;
    header.rcBound.right = x + w;
    header.rcBound.top = rects[0].top;
    header.rcBound.bottom = rects[n - 1].bottom;
    std::memcpy(block, &header, sizeof(header));
    HRGN clip = ExtCreateRegion(0, static_cast<DWORD>(sizeof(RGNDATAHEADER) + header.nRgnSize),
                                reinterpret_cast<const RGNDATA*>(block));
    delete[] block;
    if (clip == 0)
        return TransferRowsOneByOne(AsDc(memoryDc), x, w, rows, count, AsDc(screenDc));
    bool ok = SelectClipRgn(AsDc(memoryDc), clip) != ERROR;
    if (ok) {
        ok = BitBlt(AsDc(memoryDc), x, header.rcBound.top, w,
                    header.rcBound.bottom - header.rcBound.top, AsDc(screenDc), x,
                    header.rcBound.top, SRCCOPY) != 0;
        SelectClipRgn(AsDc(memoryDc), 0);
    }
    DeleteObject(clip);
    if (!ok)
        return TransferRowsOneByOne(AsDc(memoryDc), x, w, rows, count, AsDc(screenDc));
    return true;
}

int32 DisplayGetSystemPaletteEntries(DisplayDc screenDc, int32 first, int32 count,
                                     PaletteEntry* out)
{
    if (count <= 0)
        return 0;
    return static_cast<int32>(GetSystemPaletteEntries(AsDc(screenDc), first, count,
                                                      reinterpret_cast<PALETTEENTRY*>(out)));
}

int32 DisplayGetDibColourTable(DisplayDc memoryDc, int32 first, int32 count, RgbQuad* out)
{
    if (count <= 0)
        return 0;
    return static_cast<int32>(
        GetDIBColorTable(AsDc(memoryDc), first, count, reinterpret_cast<RGBQUAD*>(out)));
}

int32 DisplaySetDibColourTable(DisplayDc memoryDc, int32 first, int32 count,
                               const RgbQuad* colours)
{
    if (count <= 0)
        return 0;
    return static_cast<int32>(SetDIBColorTable(AsDc(memoryDc), first, count,
                                               reinterpret_cast<const RGBQUAD*>(colours)));
}
