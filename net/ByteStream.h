#ifndef VTS_NET_BYTESTREAM_H
#define VTS_NET_BYTESTREAM_H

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
    ReuseOptionFailed = 10
};

// A dotted IPv4 address as wide text: at most 15 characters and the terminating zero.
struct AddressText {
    wchar_t text[16];
};

// One viewer's byte stream: a plain TCP connection or a framing carried over one. The
// handshake and the message loop read and write only through this, so they do not know which
// they serve. Used by one thread at a time unless an operation says otherwise.
class ByteStream {
public:
    virtual ~ByteStream() {}

    // Connection thread, before the greeting: whatever the stream must settle with its peer
    // before the protocol starts (a framing's upgrade). False: the connection cannot go on.
    virtual bool Open() { return true; }
    // Any thread: ends the stream now. A send or receive blocked in another thread returns at
    // once, and every later one fails. The stream still has to be destroyed by its owner.
    virtual void Shutdown() = 0;

    // True when all length bytes were handed to the network; true at once for length 0.
    virtual bool SendAll(const void* data, int32 length) = 0;
    // True when exactly length bytes were stored in buffer. timeoutMs bounds the wait for the
    // first byte (TimedOut, nothing consumed) and every pause after it (ReceiveFailed). A peer
    // that has closed ends the read at once (ReceiveFailed).
    virtual bool ReceiveExact(void* buffer, int32 length, int32 timeoutMs) = 0;
    // The same, with limitMs bounding the whole message rather than each pause: for the reads
    // before a connection is admitted, where a peer trickling bytes must not hold a connection
    // for longer than the limit. This default reads byte by byte through ReceiveExact.
    virtual bool ReceiveWithin(void* buffer, int32 length, int32 limitMs);

    virtual int32 LastError() const = 0;
    // The limit for ordinary reads on a connection.
    virtual int32 ReceiveTimeoutMs() const = 0;
    // The peer's dotted address; "0.0.0.0" when unknown.
    virtual AddressText PeerAddressText() const = 0;
};

#endif
