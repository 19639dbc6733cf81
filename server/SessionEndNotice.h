#ifndef VTS_SERVER_SESSIONENDNOTICE_H
#define VTS_SERVER_SESSIONENDNOTICE_H

#include "net/ByteStream.h"
#include "net/ForwardingStream.h"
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

// A stream that marks its notice ended when it is destroyed, after the stream it owns has
// closed; everything else goes straight to that stream.
class NotifyingStream : public ForwardingStream {
public:
    // Takes ownership of inner and holds the notice.
    NotifyingStream(ByteStream* inner, SessionEndNotice* notice);
    virtual ~NotifyingStream();

private:
    NotifyingStream(const NotifyingStream&);
    NotifyingStream& operator=(const NotifyingStream&);

    SessionEndNotice* notice;
};

#endif
