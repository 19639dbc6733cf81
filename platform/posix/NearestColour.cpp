#include "platform/posix/NearestColour.h"

#include <cstring>
#include <new>

namespace {

const int32 ExactSlots = 512;
const int32 ReducedColours = 65536;

uint32 HashColour(uint32 colour)
{
    return (colour * 2654435761u) >> 23;  // 9 bits
}

}  // namespace

NearestColour::NearestColour() : count(0), reduced(0)
{
    std::memset(table, 0, sizeof(table));
    std::memset(exactKeys, 0, sizeof(exactKeys));
    std::memset(exactIndex, 0, sizeof(exactIndex));
}

NearestColour::~NearestColour()
{
    delete[] reduced;
}

void NearestColour::SetTable(const RgbQuad* entries, int32 entryCount)
{
    if (entryCount < 0)
        entryCount = 0;
    if (entryCount > 256)
        entryCount = 256;
    count = entryCount;
    std::memset(table, 0, sizeof(table));
    std::memcpy(table, entries, count * sizeof(RgbQuad));
    std::memset(exactKeys, 0, sizeof(exactKeys));
    // Inserted from the last entry down so that a colour held twice gives its first entry.
    for (int32 i = count - 1; i >= 0; --i) {
        const uint32 colour = (uint32(table[i].red) << 16) | (uint32(table[i].green) << 8) |
                              table[i].blue;
        int32 slot = ExactSlot(colour);
        exactKeys[slot] = colour + 1;
        exactIndex[slot] = static_cast<uint8>(i);
    }
    if (reduced != 0)
        std::memset(reduced, 0xFF, ReducedColours * sizeof(uint16));
}

bool NearestColour::SameTable(const RgbQuad* entries, int32 entryCount) const
{
    return entryCount == count && std::memcmp(entries, table, count * sizeof(RgbQuad)) == 0;
}

int32 NearestColour::ExactSlot(uint32 colour) const
{
    uint32 slot = HashColour(colour);
    while (exactKeys[slot] != 0 && exactKeys[slot] != colour + 1)
        slot = (slot + 1) & (ExactSlots - 1);
    return static_cast<int32>(slot);
}

uint8 NearestColour::Search(uint32 colour) const
{
    const int32 r = (colour >> 16) & 0xFF;
    const int32 g = (colour >> 8) & 0xFF;
    const int32 b = colour & 0xFF;
    int32 best = 0;
    int32 bestDistance = 0x7FFFFFFF;
    for (int32 i = 0; i < count; ++i) {
        const int32 dr = r - table[i].red;
        const int32 dg = g - table[i].green;
        const int32 db = b - table[i].blue;
        const int32 distance = dr * dr + dg * dg + db * db;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    return static_cast<uint8>(best);
}

uint8 NearestColour::Find(uint32 colour)
{
    colour &= 0x00FFFFFF;
    if (count == 0)
        return 0;
    const int32 slot = ExactSlot(colour);
    if (exactKeys[slot] == colour + 1)
        return exactIndex[slot];
    if (reduced == 0) {
        reduced = new (std::nothrow) uint16[ReducedColours];
        if (reduced == 0)
            return Search(colour);
        std::memset(reduced, 0xFF, ReducedColours * sizeof(uint16));
    }

    const uint32 r5 = (colour >> 19) & 0x1F;
    const uint32 g6 = (colour >> 10) & 0x3F;
    const uint32 b5 = (colour >> 3) & 0x1F;
    const uint32 key = (r5 << 11) | (g6 << 5) | b5;
    if (reduced[key] == 0xFFFF) {
        // The representative is the colour a 5-6-5 pixel of this value expands to, so
        // pixels that come from a 5-6-5 display get their exact nearest entry.
        const uint32 representative = (((r5 << 3) | (r5 >> 2)) << 16) |
                                      (((g6 << 2) | (g6 >> 4)) << 8) | ((b5 << 3) | (b5 >> 2));
        reduced[key] = Search(representative);
    }
    return static_cast<uint8>(reduced[key]);
}
