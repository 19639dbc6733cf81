#ifndef VTS_NET_BYTESTREAM_H
#define VTS_NET_BYTESTREAM_H

#include "platform/Socket.h"
#include "platform/Types.h"

// Codes kept in a stream's LastError. 5 is not used.
enum SocketError {
    NoError = 0,
    SocketCreateFailed = 1,
    BindFailed = 2,
    ListenFailed = 3,
    SendFailed = 4,
    SelectFailed = 6,
    TimedOut = 7,
    PendingQueryFailed = 8,
    ReceiveFailed = 9,
    ReuseOptionFailed = 10,
    // The peer took nothing of what was sent for the send stall limit.
    SendStalled = 11,
    // The peer broke the stream's own protocol (a framing or upgrade error).
    StreamProtocolFailed = 12
};

// A dotted IPv4 address as wide text: at most 15 characters and the terminating zero.
struct AddressText {
    wchar_t text[16];
};

// One viewer's byte stream: a stack of layers over one socket (TCP at the bottom, a framing
// such as WebSocket over it). The protocol engine reads and writes only through this, so it
// does not know which layers it serves.
//
// Receiving never waits: whoever drives the stream waits for its socket (Handle) to become
// readable, alone or together with other sockets, and then calls Receive, which moves what has
// arrived through every layer into the caller's buffer. A layer that decodes more than the
// caller takes keeps the rest (HasBuffered), so the caller asks again before it waits. Used by
// one thread at a time unless an operation says otherwise.
class ByteStream {
public:
    virtual ~ByteStream() {}

    // The socket to wait on for readability before Receive.
    virtual SocketHandle Handle() const = 0;

    // Never waits. The bytes of the protocol that have arrived, at most capacity: the count,
    // 0 when none has arrived yet (also while the stream is still settling with its peer, see
    // Ready), or -1 when the stream has ended: the peer closed, a failure, a framing error, a
    // Shutdown (LastError tells which). A layer may send on its own inside Receive (a framing's
    // answer to its peer).
    virtual int32 Receive(uint8* buffer, int32 capacity) = 0;
    // Bytes decoded and waiting inside the stream that Receive gives without the socket
    // becoming readable again.
    virtual bool HasBuffered() const { return false; }
    // Bytes of the stream's own that wait to go out as the socket takes them (a file served
    // in answer to a plain HTTP request): Receive sends the next of them, so whoever drives
    // the stream calls it again soon although the socket does not become readable.
    virtual bool SendsPending() const { return false; }
    // Whether the protocol may start: a framing's upgrade has been answered. Until then
    // Receive gives nothing and nothing may be sent. Plain TCP is ready at once.
    virtual bool Ready() const { return true; }
    // Whether a layer of the stack encrypts (TLS); known once the stream is Ready.
    virtual bool Encrypted() const { return false; }

    // Sends all length bytes; true at once for length 0. Waits while the network takes no
    // more, but fails (SendStalled) when it takes nothing for the send stall limit.
    virtual bool SendAll(const void* data, int32 length) = 0;
    // The send stall limit from now on, in milliseconds; 0 fails any send the network cannot
    // take at once (for the handshake thread, which must never wait on one peer).
    virtual void SetSendStallLimitMs(uint32 limitMs) = 0;
    // Bytes sent that the peer has not yet taken (still queued in this machine), where the
    // platform can tell; false where it cannot.
    virtual bool QueuedBytes(uint32* count) const = 0;
    // Bytes handed to the system so far at the bottom of the stack (framing included), wrapping
    // at 2^32: with QueuedBytes, how much the peer has taken.
    virtual uint32 BytesSent() const = 0;

    // Any thread: ends the stream now. A send waiting in another thread returns at once, and
    // every later send or receive fails. The stream still has to be destroyed by its owner.
    virtual void Shutdown() = 0;

    virtual int32 LastError() const = 0;
    // The peer's dotted address; "0.0.0.0" when unknown.
    virtual AddressText PeerAddressText() const = 0;
};

#endif
