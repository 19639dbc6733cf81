#ifndef VTS_RFB_CONTINUOUSUPDATES_H
#define VTS_RFB_CONTINUOUSUPDATES_H

#include "geometry/Rect.h"
#include "platform/Types.h"

// A viewer's continuous updates: while enabled, every change inside the area goes out as it
// is found, without a request. The pace is the viewer's own: with fences, each update is
// followed by a fence request of ours, and no update goes out while MaxFencesInFlight of
// them have not come back; with or without fences, none while the stream holds more than
// MaxQueuedBytes that the viewer has not taken. Connection thread only.
class ContinuousUpdates {
public:
    enum {
        MaxFencesInFlight = 6,
        MaxQueuedBytes = 64 * 1024
    };

    ContinuousUpdates();

    void Enable(const Rect& area);
    void Disable();
    bool Enabled() const { return enabled; }
    const Rect& Area() const { return area; }

    // Whether the next update may go out now, queuedBytes being what the stream holds.
    bool MaySend(uint32 queuedBytes) const;
    // An update went out, and with it a fence request of ours when usingFences.
    void UpdateSent(bool usingFences);
    // One of our fence requests came back.
    void FenceReturned();
    uint32 FencesInFlight() const { return fencesInFlight; }

private:
    bool enabled;
    Rect area;
    uint32 fencesInFlight;
};

#endif
