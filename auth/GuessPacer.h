#ifndef VTS_AUTH_GUESSPACER_H
#define VTS_AUTH_GUESSPACER_H

#include "platform/CriticalSection.h"
#include "platform/Types.h"

// Keeps password guessing slow over all addresses together, where the per-address throttle
// cannot: a guesser that takes a new address for every connection is never seen twice there.
// A wrong answer is judged only once the previous wrong one, from whatever address, is at
// least FailureSpacingMs old; until then its handshake waits (without holding the thread that
// drives the handshakes) and asks again. A right answer never waits here.
//
// Owned by the server; any thread.
class GuessPacer {
public:
    enum {
        FailureSpacingMs = 100,
        // A connection whose answer was judged wrong is held this long before it is closed,
        // so that a guesser cannot simply open the next one at once.
        FailedLingerMs = 1000
    };

    GuessPacer();

    // Whether a wrong answer may be judged at nowMs (a MillisecondClock value); if so its turn
    // is taken. Otherwise *waitMs receives how long until the next turn could be free.
    bool TakeFailureTurn(uint32 nowMs, uint32* waitMs);

    // Wrong answers judged so far, for the log and tests.
    uint32 FailuresJudged();

private:
    GuessPacer(const GuessPacer&);
    GuessPacer& operator=(const GuessPacer&);

    CriticalSection lock;
    bool judgedAny;
    uint32 lastJudgedMs;
    uint32 judged;
};

#endif
