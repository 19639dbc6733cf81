#ifndef VTS_NET_FORWARDINGSTREAM_H
#define VTS_NET_FORWARDINGSTREAM_H

#include "net/ByteStream.h"
#include "platform/Types.h"

// A layer of a viewer's stream over the stream below, which it owns: whatever the layer does
// not override goes straight to the stream below, so a layer names only what it changes (a
// framing its reads and sends, TLS its records, a notice its end).
class ForwardingStream : public ByteStream {
public:
    // Takes ownership of inner.
    explicit ForwardingStream(ByteStream* inner) : inner(inner) {}
    virtual ~ForwardingStream() { delete inner; }

    virtual SocketHandle Handle() const { return inner->Handle(); }
    virtual int32 Receive(uint8* buffer, int32 capacity)
    {
        return inner->Receive(buffer, capacity);
    }
    virtual bool HasBuffered() const { return inner->HasBuffered(); }
    virtual bool SendsPending() const { return inner->SendsPending(); }
    virtual bool Ready() const { return inner->Ready(); }
    virtual bool Encrypted() const { return inner->Encrypted(); }

    virtual bool SendAll(const void* data, int32 length) { return inner->SendAll(data, length); }
    virtual void SetSendStallLimitMs(uint32 limitMs) { inner->SetSendStallLimitMs(limitMs); }
    virtual bool QueuedBytes(uint32* count) const { return inner->QueuedBytes(count); }
    virtual uint32 BytesSent() const { return inner->BytesSent(); }
    virtual void Shutdown() { inner->Shutdown(); }

    virtual int32 LastError() const { return inner->LastError(); }
    virtual AddressText PeerAddressText() const { return inner->PeerAddressText(); }

protected:
    // The peer's address as 8-bit text, for log lines.
    void PeerText(char out[16]) const;
    // Destroys the stream below at once, for a layer that must act after the connection
    // has closed; the layer may not use it afterwards.
    void DestroyInner();

    ByteStream* inner;

private:
    ForwardingStream(const ForwardingStream&);
    ForwardingStream& operator=(const ForwardingStream&);
};

#endif
