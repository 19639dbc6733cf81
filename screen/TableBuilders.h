#ifndef VTS_SCREEN_TABLEBUILDERS_H
#define VTS_SCREEN_TABLEBUILDERS_H

#include "platform/Types.h"
#include "screen/PixelFormat.h"
#include "screen/ScreenGrabber.h"

// Translation tables: one raw block per encoder, holding output pixels of the output format's
// size in host order, already scaled, shifted and byte-reversed for the viewer. The block is
// owned by whoever holds the slot and is released with FreeTranslationTable.

// Frees the table in *slot (if any) and leaves the slot null.
void FreeTranslationTable(void** slot);

// Every builder first frees the table in *slot, then allocates and fills a new one for the
// pair of formats and stores it in *slot; the slot is null when the allocation failed.
typedef void (*TableBuilder)(void** slot, const PixelFormat& in, const PixelFormat& out);

// [output size index]: a single table of 2^(input bits per pixel) entries, from a true-colour
// input of 8 or 16 bits per pixel.
extern const TableBuilder TrueColourTableBuilders[3];

// A colour-map builder also takes the 256 colours the input's pixel values stand for; with
// none given it reads the system palette through the platform display on the calling thread.
typedef void (*ColourMapTableBuilder)(void** slot, const PixelFormat& in, const PixelFormat& out,
                                      const ColourMapEntry* palette);

// [output size index]: a single table of 256 entries from a palette, for an 8-bit colour-map
// input. Colours the palette or the platform does not give stay black.
extern const ColourMapTableBuilder ColourMapTableBuilders[3];

// [output size index]: three channel tables of red-max + 1, green-max + 1 and blue-max + 1
// entries (the input's maxima), in one block, red first.
extern const TableBuilder ChannelTableBuilders[3];

// Fills inMax + 1 entries: entry i is i scaled from inMax to outMax, rounded to nearest,
// shifted left by outShift (modulo 32) and byte-reversed when reverse is set.
void BuildChannel(uint32 inMax, uint8* first, uint32 outMax, uint32 outShift, bool reverse);
void BuildChannel(uint32 inMax, uint16* first, uint32 outMax, uint32 outShift, bool reverse);
void BuildChannel(uint32 inMax, uint32* first, uint32 outMax, uint32 outShift, bool reverse);

#endif
