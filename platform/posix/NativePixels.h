#ifndef VTS_PLATFORM_POSIX_NATIVEPIXELS_H
#define VTS_PLATFORM_POSIX_NATIVEPIXELS_H

#include "platform/Display.h"
#include "platform/Types.h"

class NearestColour;

// The layouts a host screen keeps its pixels in, row by row, top row first:
//   32: little-endian XRGB8888    24: bytes B, G, R    16: little-endian RGB565
//   8: palette indexes            1, 2, 4: palette indexes packed, most significant bits first
// Every row starts on a byte. Colours in these helpers are 0x00RRGGBB.

bool IsSupportedScreenDepth(int32 depth);
bool IsPaletteDepth(int32 depth);
int32 NativeRowBytes(int32 width, int32 depth);
// Entries in the palette of a palette depth (2 to the power of the depth), 0 otherwise.
int32 NativePaletteSize(int32 depth);

// 216 colours of a 6 x 6 x 6 cube (levels 0, 51, .. 255; entry 36 r + 6 g + b) followed by
// 40 greys that the cube lacks.
void StandardPalette(RgbQuad out[256]);
// The palette a palette screen has without a palette file: the standard palette for 8 bits,
// an even grey ramp for 1, 2 and 4. Entries past the depth's size are zero.
void DefaultPalette(int32 depth, RgbQuad out[256]);

uint32 NativeIndexAt(const uint8* row, int32 depth, int32 x);
// Colours of pixels x .. x + w - 1 of a row; palette depths look their indexes up in palette.
void DecodeNativeRow(const uint8* row, int32 depth, const RgbQuad* palette, int32 x, int32 w,
                     uint32* colours);
// Writes a whole row of width colours; palette depths take the nearest palette entry.
void EncodeNativeRow(const uint32* colours, int32 width, int32 depth, NearestColour* nearest,
                     uint8* row);

#endif
