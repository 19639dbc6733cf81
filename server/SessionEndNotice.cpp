#include "server/SessionEndNotice.h"

#include <new>

SessionEndNotice::SessionEndNotice() : holders(1), ended(false)
{
}

SessionEndNotice* SessionEndNotice::Create()
{
    return new (std::nothrow) SessionEndNotice;
}

void SessionEndNotice::Hold()
{
    ScopedLock guard(&lock);
    ++holders;
}

void SessionEndNotice::Release()
{
    bool last;
    {
        ScopedLock guard(&lock);
        last = --holders == 0;
    }
    if (last) {
        delete this;
    }
}

void SessionEndNotice::MarkEnded()
{
    ScopedLock guard(&lock);
    ended = true;
}

bool SessionEndNotice::Ended()
{
    ScopedLock guard(&lock);
    return ended;
}

NotifyingStream::NotifyingStream(ByteStream* inner, SessionEndNotice* notice)
    : ForwardingStream(inner), notice(notice)
{
    notice->Hold();
}

NotifyingStream::~NotifyingStream()
{
    DestroyInner();
    notice->MarkEnded();
    notice->Release();
}
