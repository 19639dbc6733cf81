#ifndef VTS_NET_RECEIVEDEADLINE_H
#define VTS_NET_RECEIVEDEADLINE_H

#include "platform/Types.h"

// Bounds the pause between pieces of one exact receive, in milliseconds of the
// MillisecondClock. A value used inside one call, by one thread.
class ReceiveDeadline {
public:
    ReceiveDeadline() : start(0), limit(0) {}

    void Start(uint32 limitMs);
    void Restart();
    // True when more than the limit has passed since Start or the last Restart.
    bool Expired() const;

    // The same with the clock reading given.
    void Start(uint32 limitMs, uint32 nowMs);
    void Restart(uint32 nowMs);
    bool Expired(uint32 nowMs) const;

private:
    uint32 start;
    uint32 limit;
};

#endif
