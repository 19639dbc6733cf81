#ifndef VTS_RFB_CUTTEXTSLOT_H
#define VTS_RFB_CUTTEXTSLOT_H

#include "platform/AtomicFlag.h"
#include "platform/Types.h"
#include "platform/CriticalSection.h"

// The newest clipboard text waiting to go to one viewer as ServerCutText. Owned by the
// connection. The clipboard watcher offers texts from its thread; the connection's own thread
// takes them. A text not yet taken when the next one comes is replaced: only the newest
// clipboard matters.
class CutTextSlot {
public:
    CutTextSlot();
    // Frees a text that was never taken.
    ~CutTextSlot();

    // Any thread: keeps a copy of length bytes. False when no memory was left for it (an
    // older text still waiting is dropped all the same).
    bool Offer(const uint8* text, uint32 length);

    // Owner's thread, without a lock: whether a text may be waiting. Take says for sure.
    bool Waiting() const { return waiting.Get(); }

    // Owner's thread: hands over the waiting text, a block the caller frees with delete[]
    // (null for an empty text). False when none waits.
    bool Take(uint8** text, uint32* length);

private:
    CutTextSlot(const CutTextSlot&);
    CutTextSlot& operator=(const CutTextSlot&);

    CriticalSection lock;  // guards the fields below
    bool full;
    uint8* text;
    uint32 length;
    AtomicFlag waiting;  // follows full; read without the lock
};

#endif
