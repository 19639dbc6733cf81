#include "net/TlsOrPlainStream.h"

#include <new>

#include "net/TlsLayer.h"
#include "platform/DebugLog.h"

const uint8 TlsOrPlainStream::TlsHandshakeRecord;

namespace {

// The stream below with one byte already read from it given back first.
class ByteGivenBack : public ByteStream {
public:
    ByteGivenBack(ByteStream* inner, uint8 first) : inner(inner), first(first), held(true) {}
    virtual ~ByteGivenBack() { delete inner; }

    virtual SocketHandle Handle() const { return inner->Handle(); }
    virtual int32 Receive(uint8* buffer, int32 capacity)
    {
        if (!held || capacity <= 0) {
            return held ? 0 : inner->Receive(buffer, capacity);
        }
        buffer[0] = first;
        held = false;
        // The rest only when the socket has more right now: nothing here may wait.
        const int32 more = capacity > 1 ? inner->Receive(buffer + 1, capacity - 1) : 0;
        return more > 0 ? 1 + more : 1;
    }
    virtual bool HasBuffered() const { return held || inner->HasBuffered(); }
    virtual bool SendAll(const void* data, int32 length) { return inner->SendAll(data, length); }
    virtual void SetSendStallLimitMs(uint32 limitMs) { inner->SetSendStallLimitMs(limitMs); }
    virtual bool QueuedBytes(uint32* count) const { return inner->QueuedBytes(count); }
    virtual uint32 BytesSent() const { return inner->BytesSent(); }
    virtual void Shutdown() { inner->Shutdown(); }
    virtual int32 LastError() const { return inner->LastError(); }
    virtual AddressText PeerAddressText() const { return inner->PeerAddressText(); }

private:
    ByteGivenBack(const ByteGivenBack&);
    ByteGivenBack& operator=(const ByteGivenBack&);

    ByteStream* inner;
    uint8 first;
    bool held;
};

}  // namespace

TlsOrPlainStream::TlsOrPlainStream(ByteStream* inner, TlsLayer* tls)
    : inner(inner), chosen(0), tls(tls), isTls(false), failed(false), lastError(NoError)
{
}

TlsOrPlainStream::~TlsOrPlainStream()
{
    delete chosen;
    delete inner;
}

int32 TlsOrPlainStream::Receive(uint8* buffer, int32 capacity)
{
    if (failed) {
        return -1;
    }
    if (chosen == 0) {
        uint8 first = 0;
        const int32 got = inner->Receive(&first, 1);
        if (got <= 0) {
            return got;
        }
        ByteGivenBack* plain = new (std::nothrow) ByteGivenBack(inner, first);
        if (plain == 0) {
            failed = true;
            lastError = ReceiveFailed;
            return -1;
        }
        inner = 0;
        chosen = plain;
        if (first == TlsHandshakeRecord && tls != 0) {
            ByteStream* session = tls->Wrap(plain);
            if (session == 0) {
                DebugLog(LogFailure, "out of memory for a tls session\n");
                // The plain stream stays as the current one so the address is still known.
                failed = true;
                lastError = ReceiveFailed;
                return -1;
            }
            chosen = session;
            isTls = true;
        }
    }
    return chosen->Receive(buffer, capacity);
}

bool TlsOrPlainStream::SendAll(const void* data, int32 length)
{
    if (failed || chosen == 0) {
        if (!failed) {
            lastError = SendFailed;
        }
        return false;
    }
    return chosen->SendAll(data, length);
}
