#ifndef VTS_RFB_IDLETIMER_H
#define VTS_RFB_IDLETIMER_H

#include "platform/Types.h"

// Ends a connection after a period without client messages, once armed. One per connection,
// used only by the connection's own thread. Time is counted in whole seconds of the platform
// tick count (milliseconds / 1000, truncated).
class IdleTimer {
public:
    IdleTimer();

    // Arms the timer; nothing disarms it again.
    void Enable() { enabled = true; }
    void SetLimitSeconds(uint32 seconds) { limitSeconds = seconds; }
    bool IsEnabled() const { return enabled; }
    uint32 LimitSeconds() const { return limitSeconds; }

    // Records the current time as the last activity, only while enabled.
    void Touch();
    // True when enabled and more than the limit plus 3 seconds passed since the last Touch.
    bool Expired() const;

    // The same with the tick count given, in milliseconds.
    void Touch(uint32 tickMs);
    bool Expired(uint32 tickMs) const;

private:
    bool enabled;
    uint32 lastActivitySeconds;
    uint32 limitSeconds;
};

#endif
