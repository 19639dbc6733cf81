#ifndef VTS_RFB_FENCE_H
#define VTS_RFB_FENCE_H

#include "platform/Types.h"
#include "rfb/RfbMessages.h"

enum { FenceMessageMaxSize = 1 + RfbFenceHeadSize + RfbFenceMaxPayload };

// A Fence message (length at most RfbFenceMaxPayload) into out; returns its size.
uint32 WriteFence(uint32 flags, const uint8* payload, uint32 length, uint8* out);

// The flags of the answer to a viewer's fence request: the request bit cleared and only the
// flags this server knows and keeps. Every message is handled in order and the answer goes
// out before the next is read, so BlockBefore, BlockAfter and SyncNext all hold as asked.
uint32 FenceAnswerFlags(uint32 requestFlags);

#endif
