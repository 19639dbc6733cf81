#ifndef VTS_SCREEN_TIGHTPALETTE_H
#define VTS_SCREEN_TIGHTPALETTE_H

#include "platform/Types.h"

// The distinct colours of one Tight tile, as pixel values of the viewer's format (one to four
// bytes in memory, compared as integers). The first 256 colours get palette indexes in the
// order they are met; beyond that colours are only counted, up to a limit, to tell photographs
// from drawn screens. Only the slots a tile used are cleared for the next.
//
// Owned by one TightEncoder; no lock.
class TightPalette {
public:
    enum { MaxColours = 256, MaxCounted = 2048, Slots = 4096 };

    TightPalette();

    // Empties the palette; counting stops once limit colours (at most MaxCounted) are seen.
    void Clear(int32 limit);
    // The colour's index (0 .. 255), inserting it when new; -1 once the palette is full.
    int32 Insert(uint32 colour);
    // Distinct colours seen, at most the limit given to Clear.
    int32 Count() const { return count; }
    bool LimitReached() const { return count >= limit; }
    int32 PaletteSize() const { return count < MaxColours ? count : MaxColours; }
    uint32 Colour(int32 index) const { return colours[index]; }

private:
    static uint32 Hash(uint32 colour) { return (colour * 2654435761u) >> 20; }

    int32 count;
    int32 limit;
    uint32 colours[MaxCounted];
    uint16 usedSlots[MaxCounted];
    // Index + 1 of the colour in each slot, 0 for an empty slot.
    uint16 slots[Slots];
};

#endif
