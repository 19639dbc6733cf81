#include "net/ByteStream.h"

#include "platform/MillisecondClock.h"

bool ByteStream::ReceiveWithin(void* buffer, int32 length, int32 limitMs)
{
    uint8* bytes = static_cast<uint8*>(buffer);
    const uint32 start = MillisecondClock::Now();
    for (int32 received = 0; received < length; ++received) {
        // Unsigned differences measure the interval across a wrap of the clock.
        const uint32 elapsed = MillisecondClock::Now() - start;
        const int32 left = elapsed >= static_cast<uint32>(limitMs)
                               ? 0
                               : limitMs - static_cast<int32>(elapsed);
        if (!ReceiveExact(bytes + received, 1, left)) {
            return false;
        }
    }
    return true;
}
