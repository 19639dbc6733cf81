#include "rfb/Fence.h"

#include <cstring>

uint32 WriteFence(uint32 flags, const uint8* payload, uint32 length, uint8* out)
{
    if (length > RfbFenceMaxPayload) {
        length = RfbFenceMaxPayload;
    }
    out[0] = RfbServerFence;
    out[1] = out[2] = out[3] = 0;
    WriteBigEndian32(out + 4, flags);
    out[8] = static_cast<uint8>(length);
    if (length > 0) {
        std::memcpy(out + 9, payload, length);
    }
    return 9 + length;
}

uint32 FenceAnswerFlags(uint32 requestFlags)
{
    return requestFlags & RfbFenceKnownFlags;
}
