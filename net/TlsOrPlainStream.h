#ifndef VTS_NET_TLSORPLAINSTREAM_H
#define VTS_NET_TLSORPLAINSTREAM_H

#include "net/ByteStream.h"

class TlsLayer;

// A stream that may or may not start with TLS, told by its first byte: a TLS ClientHello
// comes in a handshake record, which starts with 0x16, and no HTTP request does. From that
// byte on it is either a TLS session made by the layer or the plain stream, the byte given
// back to whichever reads it. Owns inner; the layer must outlive the stream. Not Ready
// before the first byte has come (and, for TLS, the handshake completed).
class TlsOrPlainStream : public ByteStream {
public:
    static const uint8 TlsHandshakeRecord = 0x16;

    TlsOrPlainStream(ByteStream* inner, TlsLayer* tls);
    virtual ~TlsOrPlainStream();

    virtual SocketHandle Handle() const { return Current()->Handle(); }
    virtual int32 Receive(uint8* buffer, int32 capacity);
    virtual bool HasBuffered() const { return Current()->HasBuffered(); }
    virtual bool Ready() const { return chosen != 0 && chosen->Ready(); }
    virtual bool Encrypted() const { return chosen != 0 && chosen->Encrypted(); }

    virtual bool SendAll(const void* data, int32 length);
    virtual void SetSendStallLimitMs(uint32 limitMs) { Current()->SetSendStallLimitMs(limitMs); }
    virtual bool QueuedBytes(uint32* count) const { return Current()->QueuedBytes(count); }
    virtual uint32 BytesSent() const { return Current()->BytesSent(); }
    virtual void Shutdown() { Current()->Shutdown(); }

    virtual int32 LastError() const { return failed ? lastError : Current()->LastError(); }
    virtual AddressText PeerAddressText() const { return Current()->PeerAddressText(); }

    // After the first byte: whether the peer spoke TLS.
    bool IsTls() const { return isTls; }

private:
    TlsOrPlainStream(const TlsOrPlainStream&);
    TlsOrPlainStream& operator=(const TlsOrPlainStream&);

    ByteStream* Current() const { return chosen != 0 ? chosen : inner; }

    ByteStream* inner;   // until the first byte has come
    ByteStream* chosen;  // from then on
    TlsLayer* tls;
    bool isTls;
    bool failed;
    int32 lastError;
};

#endif
