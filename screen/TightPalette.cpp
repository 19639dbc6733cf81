#include "screen/TightPalette.h"

#include <cstring>

TightPalette::TightPalette() : count(0), limit(MaxCounted)
{
    std::memset(colours, 0, sizeof(colours));
    std::memset(usedSlots, 0, sizeof(usedSlots));
    std::memset(slots, 0, sizeof(slots));
}

void TightPalette::Clear(int32 newLimit)
{
    for (int32 i = 0; i < count; ++i) {
        slots[usedSlots[i]] = 0;
    }
    count = 0;
    limit = newLimit < MaxCounted ? newLimit : MaxCounted;
}

int32 TightPalette::Insert(uint32 colour)
{
    uint32 slot = Hash(colour);
    while (slots[slot] != 0) {
        const int32 index = slots[slot] - 1;
        if (colours[index] == colour) {
            return index < MaxColours ? index : -1;
        }
        slot = (slot + 1) & (Slots - 1);
    }
    if (count >= limit) {
        return -1;
    }
    colours[count] = colour;
    usedSlots[count] = static_cast<uint16>(slot);
    slots[slot] = static_cast<uint16>(count + 1);
    const int32 index = count++;
    return index < MaxColours ? index : -1;
}
