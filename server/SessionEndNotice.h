#ifndef VTS_SERVER_SESSIONENDNOTICE_H
#define VTS_SERVER_SESSIONENDNOTICE_H

#include "net/ByteStream.h"
#include "platform/Types.h"
#include "platform/CriticalSection.h"

// Tells whoever made an outgoing connection that it has ended, however it ended: refused at
// admission, failed in its handshake, or closed after serving. Shared between the stream and
// the one waiting; the last of them to let go frees it.
class SessionEndNotice {
public:
    // Held once by the caller.
    static SessionEndNotice* Create();

    void Hold();
    void Release();

    void MarkEnded();
    bool Ended();

private:
    SessionEndNotice();
    SessionEndNotice(const SessionEndNotice&);
    SessionEndNotice& operator=(const SessionEndNotice&);

    CriticalSection lock;
    uint32 holders;
    bool ended;
};

// A stream that marks its notice ended when it is destroyed; everything else goes straight
// to the stream it owns.
class NotifyingStream : public ByteStream {
public:
    // Takes ownership of inner and holds the notice.
    NotifyingStream(ByteStream* inner, SessionEndNotice* notice);
    virtual ~NotifyingStream();

    virtual SocketHandle Handle() const { return inner->Handle(); }
    virtual int32 Receive(uint8* buffer, int32 capacity)
    {
        return inner->Receive(buffer, capacity);
    }
    virtual bool HasBuffered() const { return inner->HasBuffered(); }
    virtual bool Ready() const { return inner->Ready(); }
    virtual bool SendAll(const void* data, int32 length) { return inner->SendAll(data, length); }
    virtual void SetSendStallLimitMs(uint32 limitMs) { inner->SetSendStallLimitMs(limitMs); }
    virtual bool QueuedBytes(uint32* count) const { return inner->QueuedBytes(count); }
    virtual uint32 BytesSent() const { return inner->BytesSent(); }
    virtual void Shutdown() { inner->Shutdown(); }
    virtual int32 LastError() const { return inner->LastError(); }
    virtual AddressText PeerAddressText() const { return inner->PeerAddressText(); }

private:
    NotifyingStream(const NotifyingStream&);
    NotifyingStream& operator=(const NotifyingStream&);

    ByteStream* inner;
    SessionEndNotice* notice;
};

#endif
