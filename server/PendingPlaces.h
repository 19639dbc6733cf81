#ifndef VTS_SERVER_PENDINGPLACES_H
#define VTS_SERVER_PENDINGPLACES_H

#include "platform/Types.h"

// Who holds the places of the pending table (connections accepted or dialled out and not yet
// admitted), from which address, in the order they came, and who has to go when a newcomer
// needs room. A plain record used by one thread; no I/O.
//
// The rules that keep the door open: an address holds perAddress places as its share; beyond
// it, a newcomer from that address displaces the oldest of its places that has made no
// progress for StalledMs (a viewer in its handshake answers at once, a silent peer does not),
// and is placed beside them when all are moving. When the table is full, the oldest place of
// the address holding the most goes. A reserved place (a call being dialled out) counts
// against the capacity but is never displaced.
class PendingPlaces {
public:
    enum { AddressSize = 16 };
    static const uint32 StalledMs = 1000;

    // capacity > 0, perAddress > 0. False from Valid when the records could not be allocated.
    PendingPlaces(uint32 capacity, uint32 perAddress);
    ~PendingPlaces();
    bool Valid() const { return places != 0; }

    uint32 Capacity() const { return capacity; }
    // Places held, reservations included.
    uint32 Used() const { return count + reserved; }
    uint32 Count() const { return count; }
    void* At(uint32 index) const { return places[index].holder; }
    uint32 AtAddress(const char* address) const;

    // The holder that must go before a newcomer from address can be placed at nowMs; null
    // when there is room for it. consumesReservation: the newcomer takes a place reserved
    // before.
    void* Displaced(const char* address, bool consumesReservation, uint32 nowMs) const;
    // Places holder (not null) for address; false when there is no room (Displaced first).
    bool Add(const char* address, void* holder, bool consumesReservation, uint32 nowMs);
    void Remove(void* holder);
    // The holder made progress (bytes arrived, a step was answered) at nowMs.
    void Touch(void* holder, uint32 nowMs);

    // A reservation never waits and never fails below the capacity of reservations: it is
    // made good by displacing pending connections when its connection arrives.
    bool Reserve();
    void Unreserve();
    uint32 Reserved() const { return reserved; }

private:
    PendingPlaces(const PendingPlaces&);
    PendingPlaces& operator=(const PendingPlaces&);

    struct Place {
        char address[AddressSize];
        uint32 order;
        uint32 progressMs;
        void* holder;
    };
    struct ByAddress {
        bool operator()(const Place* a, const Place* b) const;
    };

    uint32 capacity;
    uint32 perAddress;
    Place* places;
    uint32 count;
    uint32 reserved;
    uint32 nextOrder;
};

#endif
