#ifndef VTS_PLATFORM_POSIX_NEARESTCOLOUR_H
#define VTS_PLATFORM_POSIX_NEARESTCOLOUR_H

#include "platform/Display.h"
#include "platform/Types.h"

// Finds the entry of a colour table nearest to a colour (squared distance in red, green and
// blue). A colour the table holds exactly gives that entry; any other colour is looked up as
// its 5-6-5 reduction, whose answers are kept, so a whole screen costs little more than a
// table lookup per pixel. Owned by one user and not thread-safe.
class NearestColour {
public:
    NearestColour();
    ~NearestColour();

    // Copies count (1..256) entries of table and forgets earlier answers.
    void SetTable(const RgbQuad* table, int32 count);
    bool SameTable(const RgbQuad* table, int32 count) const;
    int32 Count() const { return count; }
    // Entry i of the table, i < Count().
    const RgbQuad& Entry(int32 i) const { return table[i]; }
    // colour is 0x00RRGGBB.
    uint8 Find(uint32 colour);

private:
    NearestColour(const NearestColour&);
    NearestColour& operator=(const NearestColour&);

    uint8 Search(uint32 colour) const;
    int32 ExactSlot(uint32 colour) const;

    RgbQuad table[256];
    int32 count;
    // Open-addressed set of the table's colours: the key is colour + 1, 0 marks a free slot.
    uint32 exactKeys[512];
    uint8 exactIndex[512];
    // One answer per 5-6-5 colour; 0xFFFF while unknown. Made at the first colour the table
    // lacks; while it cannot be allocated every such colour is searched.
    uint16* reduced;
};

#endif
