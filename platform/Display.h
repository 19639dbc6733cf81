#ifndef VTS_PLATFORM_DISPLAY_H
#define VTS_PLATFORM_DISPLAY_H

#include "platform/Types.h"

// The display as the screen grabber and the palette builders see it: the few graphics
// operations they need, at the level of the platform's own (device contexts, a DIB section,
// one block transfer). The win32 backend is GDI; the posix backend emulates it over the
// screen named by VTS_SCREEN. Every handle is opaque; a null handle means "none".

typedef void* DisplayDc;
typedef void* DisplayObject;

enum DisplayCapability {
    DisplayCapHorzRes = 8,
    DisplayCapVertRes = 10,
    DisplayCapBitsPixel = 12,
    DisplayCapPlanes = 14
};

enum { DibRgbColours = 0, DibPalColours = 1 };
enum { BitmapCompressionRgb = 0, BitmapCompressionBitfields = 3 };

// Same layout as the platform's BITMAPINFOHEADER (40 bytes). A description is this header
// followed by three 32-bit masks (bitfields) or by the colour table it declares.
struct BitmapInfoHeader {
    uint32 biSize;
    int32 biWidth;
    int32 biHeight;
    uint16 biPlanes;
    uint16 biBitCount;
    uint32 biCompression;
    uint32 biSizeImage;
    int32 biXPelsPerMeter;
    int32 biYPelsPerMeter;
    uint32 biClrUsed;
    uint32 biClrImportant;
};

typedef char StaticCheckBitmapInfoHeader[sizeof(BitmapInfoHeader) == 40 ? 1 : -1];

// Same layout as PALETTEENTRY.
struct PaletteEntry {
    uint8 red;
    uint8 green;
    uint8 blue;
    uint8 flags;
};

// Same layout as RGBQUAD.
struct RgbQuad {
    uint8 blue;
    uint8 green;
    uint8 red;
    uint8 reserved;
};

DisplayDc DisplayGetScreenDc();
void DisplayReleaseScreenDc(DisplayDc screenDc);
DisplayDc DisplayCreateMemoryDc(DisplayDc screenDc);
void DisplayDeleteDc(DisplayDc memoryDc);

// A rectangle as the platform gives it; right and bottom exclusive.
struct DisplayRect {
    int32 left;
    int32 top;
    int32 right;
    int32 bottom;
};

// The desktop window's rectangle.
void DisplayGetDesktopRect(DisplayRect* out);
int32 DisplayGetDeviceCaps(DisplayDc dc, int32 capability);

// description: a BitmapInfoHeader and what follows it. colourTableForm: DibRgbColours or
// DibPalColours. Returns the bitmap and its pixel array through *bits, or null.
DisplayObject DisplayCreateDibSection(DisplayDc memoryDc, const void* description,
                                      int32 colourTableForm, void** bits);
// Returns the object that was selected before.
DisplayObject DisplaySelectObject(DisplayDc dc, DisplayObject object);
void DisplayDeleteObject(DisplayObject object);

// Copies w x h pixels of the screen at (x, y) into the memory DC's bitmap at (x, y),
// converting from the display's layout to the bitmap's; the area is clipped to both. False
// when the transfer failed (no bitmap selected, the screen could not be read).
bool DisplayBlockTransfer(DisplayDc memoryDc, int32 x, int32 y, int32 w, int32 h,
                          DisplayDc screenDc);
// The same for w pixels at x of each of count scanlines (rows, in any order): what count
// one-row block transfers do, at the cost of one where the platform allows it. False when any
// of them failed. written: null, or count flags, each set to 0 where the transfer certainly
// left that row of the bitmap as it was (a display that keeps what it last gave out knows
// this) and to 1 where it may have changed it.
bool DisplayBlockTransferRows(DisplayDc memoryDc, int32 x, int32 w, const int32* rows,
                              int32 count, DisplayDc screenDc, uint8* written = 0);

// Both return the number of records written.
int32 DisplayGetSystemPaletteEntries(DisplayDc screenDc, int32 first, int32 count,
                                     PaletteEntry* out);
int32 DisplayGetDibColourTable(DisplayDc memoryDc, int32 first, int32 count, RgbQuad* out);
// Replaces entries of the colour table of the DIB selected into memoryDc; the next block
// transfer into it matches colours against the new table. Returns the entries set.
int32 DisplaySetDibColourTable(DisplayDc memoryDc, int32 first, int32 count,
                               const RgbQuad* colours);

#endif
