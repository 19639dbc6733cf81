#include "server/PendingPlaces.h"

#include <algorithm>
#include <cstring>
#include <new>

const uint32 PendingPlaces::StalledMs;

namespace {

bool SameAddress(const char* a, const char* b)
{
    return std::strncmp(a, b, PendingPlaces::AddressSize) == 0;
}

// The most places the displacement looks at: the capacities used are far below it.
const uint32 MaxSortedPlaces = 1024;

}  // namespace

bool PendingPlaces::ByAddress::operator()(const Place* a, const Place* b) const
{
    return std::strncmp(a->address, b->address, AddressSize) < 0;
}

PendingPlaces::PendingPlaces(uint32 capacity, uint32 perAddress)
    : capacity(capacity), perAddress(perAddress), places(new (std::nothrow) Place[capacity]),
      count(0), reserved(0), nextOrder(0)
{
}

PendingPlaces::~PendingPlaces()
{
    delete[] places;
}

uint32 PendingPlaces::AtAddress(const char* address) const
{
    uint32 n = 0;
    for (uint32 i = 0; i < count; ++i) {
        if (SameAddress(places[i].address, address)) {
            ++n;
        }
    }
    return n;
}

void* PendingPlaces::Displaced(const char* address, bool consumesReservation,
                               uint32 nowMs) const
{
    if (count == 0) {
        return 0;
    }
    // Unsigned differences order the places across a wrap of the counter.
    const uint32 newest = nextOrder;
    if (AtAddress(address) >= perAddress) {
        const Place* oldest = 0;
        for (uint32 i = 0; i < count; ++i) {
            if (SameAddress(places[i].address, address) &&
                nowMs - places[i].progressMs >= StalledMs &&
                (oldest == 0 || newest - places[i].order > newest - oldest->order)) {
                oldest = &places[i];
            }
        }
        if (oldest != 0) {
            return oldest->holder;
        }
    }
    const uint32 taken = count + reserved - (consumesReservation && reserved > 0 ? 1 : 0);
    if (taken < capacity) {
        return 0;
    }
    // The oldest place of the address that holds the most: places sorted by address, so that
    // each address's places stand together, then one pass over the groups.
    const Place* sorted[MaxSortedPlaces];
    const uint32 n = count < MaxSortedPlaces ? count : MaxSortedPlaces;
    for (uint32 i = 0; i < n; ++i) {
        sorted[i] = &places[i];
    }
    std::sort(sorted, sorted + n, ByAddress());
    const Place* chosen = 0;
    uint32 chosenCount = 0;
    for (uint32 begin = 0; begin < n;) {
        uint32 end = begin + 1;
        const Place* oldest = sorted[begin];
        while (end < n && SameAddress(sorted[end]->address, sorted[begin]->address)) {
            if (newest - sorted[end]->order > newest - oldest->order) {
                oldest = sorted[end];
            }
            ++end;
        }
        const uint32 group = end - begin;
        if (chosen == 0 || group > chosenCount ||
            (group == chosenCount && newest - oldest->order > newest - chosen->order)) {
            chosen = oldest;
            chosenCount = group;
        }
        begin = end;
    }
    return chosen->holder;
}

bool PendingPlaces::Add(const char* address, void* holder, bool consumesReservation,
                        uint32 nowMs)
{
    const bool usesReservation = consumesReservation && reserved > 0;
    const uint32 taken = count + reserved - (usesReservation ? 1 : 0);
    if (places == 0 || taken >= capacity) {
        return false;
    }
    if (usesReservation) {
        --reserved;
    }
    Place& place = places[count++];
    std::memset(place.address, 0, sizeof place.address);
    std::strncpy(place.address, address, AddressSize - 1);
    place.order = nextOrder++;
    place.progressMs = nowMs;
    place.holder = holder;
    return true;
}

void PendingPlaces::Touch(void* holder, uint32 nowMs)
{
    for (uint32 i = 0; i < count; ++i) {
        if (places[i].holder == holder) {
            places[i].progressMs = nowMs;
            return;
        }
    }
}

void PendingPlaces::Remove(void* holder)
{
    for (uint32 i = 0; i < count; ++i) {
        if (places[i].holder == holder) {
            places[i] = places[count - 1];
            --count;
            return;
        }
    }
}

bool PendingPlaces::Reserve()
{
    if (reserved >= capacity) {
        return false;
    }
    ++reserved;
    return true;
}

void PendingPlaces::Unreserve()
{
    if (reserved > 0) {
        --reserved;
    }
}
