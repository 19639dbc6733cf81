#ifndef VTS_TESTS_SUPPORT_BLOCKINGREADS_H
#define VTS_TESTS_SUPPORT_BLOCKINGREADS_H

#include "net/ByteStream.h"
#include "platform/Types.h"

// Reads that wait, over a stream that never does: for tests that play one peer on a
// thread of their own.

// The limit for ordinary reads on a connection.
const int32 ConnectionReceiveTimeoutMs = 5000;

// True when exactly length bytes were stored in buffer. timeoutMs bounds the wait for the
// first byte (TimedOut, nothing consumed) and, unless wholeMessage, every pause after it
// (ReceiveFailed); with wholeMessage it bounds the whole message. *error gets the code.
bool BlockingReceive(ByteStream* stream, void* buffer, int32 length, int32 timeoutMs,
                     bool wholeMessage, int32* error);
// Waits until the stream is Ready (its upgrade answered), at most limitMs.
bool BlockingOpen(ByteStream* stream, int32 limitMs);

#endif
