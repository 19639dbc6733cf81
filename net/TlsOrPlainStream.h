#ifndef VTS_NET_TLSORPLAINSTREAM_H
#define VTS_NET_TLSORPLAINSTREAM_H

#include "net/ForwardingStream.h"

class TlsLayer;

// A stream that may or may not start with TLS, told by its first byte: a TLS ClientHello
// comes in a handshake record, which starts with 0x16, and no HTTP request does. From that
// byte on it is either a TLS session made by the layer or the plain stream, the byte given
// back to whichever reads it. Owns inner; the layer must outlive the stream. Not Ready
// before the first byte has come (and, for TLS, the handshake completed).
class TlsOrPlainStream : public ForwardingStream {
public:
    static const uint8 TlsHandshakeRecord = 0x16;

    TlsOrPlainStream(ByteStream* inner, TlsLayer* tls);

    virtual int32 Receive(uint8* buffer, int32 capacity);
    virtual bool Ready() const { return chosen && inner->Ready(); }
    virtual bool Encrypted() const { return chosen && inner->Encrypted(); }
    virtual bool SendAll(const void* data, int32 length);
    virtual int32 LastError() const { return failed ? lastError : inner->LastError(); }

    // After the first byte: whether the peer spoke TLS.
    bool IsTls() const { return isTls; }

private:
    TlsOrPlainStream(const TlsOrPlainStream&);
    TlsOrPlainStream& operator=(const TlsOrPlainStream&);

    // From the first byte on, the stream below is the one chosen: the TLS session or the
    // plain stream with that byte given back.
    bool chosen;
    TlsLayer* tls;
    bool isTls;
    bool failed;
    int32 lastError;
};

#endif
