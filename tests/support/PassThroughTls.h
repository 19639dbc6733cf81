#ifndef VTS_TESTS_SUPPORT_PASSTHROUGHTLS_H
#define VTS_TESTS_SUPPORT_PASSTHROUGHTLS_H

// A stand-in for the TLS layer, so that VeNCrypt's way through the handshake can be tested
// without a TLS library: the stream it makes owns the one below, takes the viewer's first
// HelloSize bytes as its "handshake" (they must be HelloText) and is Ready once it has them;
// from then on it passes bytes through unchanged. Like a real TLS stream it gives no protocol
// bytes and refuses every send until it is Ready. Header only, for tests and fuzz targets.
#include <cstdint>
#include <cstring>

#include "net/ForwardingStream.h"
#include "net/TlsLayer.h"

namespace testsupport {

class PassThroughTlsStream : public ForwardingStream {
public:
    static constexpr char HelloText[] = "TLS!";
    static constexpr int32 HelloSize = 4;

    explicit PassThroughTlsStream(ByteStream* below) : ForwardingStream(below) {}

    int32 Receive(uint8* buffer, int32 capacity) override
    {
        while (seen < HelloSize) {
            uint8 byte;
            const int32 got = inner->Receive(&byte, 1);
            if (got <= 0) {
                return got;
            }
            if (byte != static_cast<uint8>(HelloText[seen])) {
                failed = true;
                return -1;
            }
            ++seen;
        }
        return capacity == 0 ? 0 : inner->Receive(buffer, capacity);
    }
    bool Ready() const override { return seen == HelloSize && !failed; }
    bool SendAll(const void* data, int32 length) override
    {
        if (!Ready()) {
            sentTooEarly = true;
            return false;
        }
        return inner->SendAll(data, length);
    }
    int32 LastError() const override { return failed ? StreamProtocolFailed : inner->LastError(); }

    bool sentTooEarly = false;

private:
    int32 seen = 0;
    bool failed = false;
};

class PassThroughTlsLayer : public TlsLayer {
public:
    ByteStream* Wrap(ByteStream* below) override
    {
        ++wrapped;
        return new PassThroughTlsStream(below);
    }
    int wrapped = 0;
};

}  // namespace testsupport

#endif
