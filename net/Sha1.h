#ifndef VTS_NET_SHA1_H
#define VTS_NET_SHA1_H

#include "platform/Types.h"

// SHA-1, as the WebSocket upgrade needs it for its accept value. A value used by one thread.
class Sha1 {
public:
    enum { DigestSize = 20 };

    Sha1();

    void Add(const void* data, uint32 length);
    // Pads, writes the 20-byte digest and starts over for the next message.
    void Finish(uint8 digest[DigestSize]);

private:
    void Reset();
    void ProcessBlock(const uint8* block);

    uint32 state[5];
    uint8 block[64];
    uint32 blockUsed;
    uint64 totalBytes;
};

#endif
