#include "platform/Cursor.h"

#include <windows.h>

#include <cstring>

#include "platform/win32/Target.h"

// The device's GDI has no GetDIBits: a cursor's bitmaps are read by a block transfer into a
// 32-bit DIB section, where a monochrome bitmap's 0 bits become black and its 1 bits white.

namespace {

// Copies bitmap rows first .. first + rows - 1 (width pixels each) into out as 0x00RRGGBB.
bool ReadBitmapRows(HBITMAP bitmap, int32 width, int32 first, int32 rows, uint32* out)
{
    HDC screen = GetDC(0);
    if (screen == 0)
        return false;
    bool ok = false;
    HDC source = CreateCompatibleDC(screen);
    HDC target = CreateCompatibleDC(screen);
    BITMAPINFO info;
    std::memset(&info, 0, sizeof info);
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -rows;  // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = 0;
    HBITMAP dib = source != 0 && target != 0
                      ? CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, 0, 0)
                      : 0;
    if (dib != 0 && bits != 0) {
        HGDIOBJ oldSource = SelectObject(source, bitmap);
        HGDIOBJ oldTarget = SelectObject(target, dib);
        SetTextColor(target, RGB(0, 0, 0));
        SetBkColor(target, RGB(255, 255, 255));
        if (BitBlt(target, 0, 0, width, rows, source, 0, first, SRCCOPY)) {
            const uint32* pixels = static_cast<const uint32*>(bits);
            for (int32 i = 0; i < width * rows; ++i)
                out[i] = pixels[i] & 0x00FFFFFFu;
            ok = true;
        }
        SelectObject(source, oldSource);
        SelectObject(target, oldTarget);
    }
    if (dib != 0)
        DeleteObject(dib);
    if (source != 0)
        DeleteDC(source);
    if (target != 0)
        DeleteDC(target);
    ReleaseDC(0, screen);
    return ok;
}

void PackMask(const uint32* pixels, int32 width, int32 height, uint8* mask)
{
    std::memset(mask, 0, CursorMaskRowBytes * CursorMaxSide);
    for (int32 y = 0; y < height; ++y)
        for (int32 x = 0; x < width; ++x)
            if (pixels[y * width + x] != 0)
                mask[y * CursorMaskRowBytes + x / 8] |= static_cast<uint8>(0x80 >> (x % 8));
}

}  // namespace

const void* CurrentCursor()
{
#if VTS_WIN32_DESKTOP
    // The desktop keeps a cursor per thread input: GetCursor on a thread without windows
    // gives none. The cursor on the screen is the foreground input's, which GetCursorInfo
    // names (hidden counts as none).
    CURSORINFO info;
    std::memset(&info, 0, sizeof info);
    info.cbSize = sizeof info;
    if (!GetCursorInfo(&info) || (info.flags & CURSOR_SHOWING) == 0)
        return 0;
    return info.hCursor;
#else
    // The device has one cursor for the whole system, whichever thread asks.
    return GetCursor();
#endif
}

bool ReadCursorBitmaps(const void* cursor, CursorBitmaps* out)
{
    ICONINFO icon;
    if (cursor == 0 || !GetIconInfo(static_cast<HICON>(const_cast<void*>(cursor)), &icon))
        return false;
    bool ok = false;
    BITMAP mask;
    if (icon.hbmMask != 0 && GetObjectW(icon.hbmMask, sizeof mask, &mask) != 0) {
        const bool colour = icon.hbmColor != 0;
        // A monochrome cursor's mask holds the AND mask above the XOR mask.
        const int32 fullHeight = colour ? mask.bmHeight : mask.bmHeight / 2;
        const int32 maxSide = CursorMaxSide;
        const int32 width = mask.bmWidth < maxSide ? static_cast<int32>(mask.bmWidth) : maxSide;
        const int32 height = fullHeight < maxSide ? fullHeight : maxSide;
        static uint32 scratch[CursorMaxSide * CursorMaxSide];
        if (width > 0 && height > 0) {
            out->width = width;
            out->height = height;
            out->hotX = static_cast<int32>(icon.xHotspot);
            out->hotY = static_cast<int32>(icon.yHotspot);
            out->hasColour = colour;
            out->hasAlpha = false;
            ok = ReadBitmapRows(icon.hbmMask, width, 0, height, scratch);
            if (ok)
                PackMask(scratch, width, height, out->andMask);
            if (ok && colour) {
                ok = ReadBitmapRows(icon.hbmColor, width, 0, height, out->colour);
            } else if (ok) {
                ok = ReadBitmapRows(icon.hbmMask, width, fullHeight, height, scratch);
                if (ok)
                    PackMask(scratch, width, height, out->xorMask);
            }
        }
    }
    if (icon.hbmMask != 0)
        DeleteObject(icon.hbmMask);
    if (icon.hbmColor != 0)
        DeleteObject(icon.hbmColor);
    return ok;
}
