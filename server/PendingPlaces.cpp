#include "server/PendingPlaces.h"

#include <cstring>
#include <new>

namespace {

bool SameAddress(const char* a, const char* b)
{
    return std::strncmp(a, b, PendingPlaces::AddressSize) == 0;
}

}  // namespace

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

void* PendingPlaces::Displaced(const char* address, bool consumesReservation) const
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
                (oldest == 0 || newest - places[i].order > newest - oldest->order)) {
                oldest = &places[i];
            }
        }
        return oldest->holder;
    }
    const uint32 taken = count + reserved - (consumesReservation && reserved > 0 ? 1 : 0);
    if (taken < capacity) {
        return 0;
    }
    // The oldest place of the address that holds the most.
    const Place* chosen = 0;
    uint32 chosenCount = 0;
    for (uint32 i = 0; i < count; ++i) {
        const uint32 n = AtAddress(places[i].address);
        if (chosen == 0 || n > chosenCount ||
            (n == chosenCount && newest - places[i].order > newest - chosen->order)) {
            chosen = &places[i];
            chosenCount = n;
        }
    }
    return chosen->holder;
}

bool PendingPlaces::Add(const char* address, void* holder, bool consumesReservation)
{
    const bool usesReservation = consumesReservation && reserved > 0;
    const uint32 taken = count + reserved - (usesReservation ? 1 : 0);
    if (places == 0 || taken >= capacity || AtAddress(address) >= perAddress) {
        return false;
    }
    if (usesReservation) {
        --reserved;
    }
    Place& place = places[count++];
    std::memset(place.address, 0, sizeof place.address);
    std::strncpy(place.address, address, AddressSize - 1);
    place.order = nextOrder++;
    place.holder = holder;
    return true;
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
