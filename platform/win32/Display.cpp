#include "platform/Display.h"

#include <windows.h>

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

bool DisplayBlockTransferRows(DisplayDc memoryDc, int32 x, int32 w, const int32* rows,
                              int32 count, DisplayDc screenDc)
{
    bool ok = true;
    for (int32 i = 0; i < count; ++i) {
        if (BitBlt(AsDc(memoryDc), x, rows[i], w, 1, AsDc(screenDc), x, rows[i], SRCCOPY) == 0)
            ok = false;
    }
    return ok;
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
