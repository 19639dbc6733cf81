#include "net/TlsOrPlainStream.h"

#include <new>

#include "net/TlsLayer.h"
#include "platform/DebugLog.h"

const uint8 TlsOrPlainStream::TlsHandshakeRecord;

namespace {

// The stream below with one byte already read from it given back first.
class ByteGivenBack : public ForwardingStream {
public:
    ByteGivenBack(ByteStream* inner, uint8 first)
        : ForwardingStream(inner), first(first), held(true)
    {
    }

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

private:
    ByteGivenBack(const ByteGivenBack&);
    ByteGivenBack& operator=(const ByteGivenBack&);

    uint8 first;
    bool held;
};

}  // namespace

TlsOrPlainStream::TlsOrPlainStream(ByteStream* inner, TlsLayer* tls)
    : ForwardingStream(inner), chosen(false), tls(tls), isTls(false), failed(false),
      lastError(NoError)
{
}

int32 TlsOrPlainStream::Receive(uint8* buffer, int32 capacity)
{
    if (failed) {
        return -1;
    }
    if (!chosen) {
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
        inner = plain;
        chosen = true;
        if (first == TlsHandshakeRecord && tls != 0) {
            ByteStream* session = tls->Wrap(plain);
            if (session == 0) {
                DebugLog(LogFailure, "out of memory for a tls session\n");
                // The plain stream stays below so the address is still known.
                failed = true;
                lastError = ReceiveFailed;
                return -1;
            }
            inner = session;
            isTls = true;
        }
    }
    return inner->Receive(buffer, capacity);
}

bool TlsOrPlainStream::SendAll(const void* data, int32 length)
{
    if (failed || !chosen) {
        if (!failed) {
            lastError = SendFailed;
        }
        return false;
    }
    return inner->SendAll(data, length);
}
