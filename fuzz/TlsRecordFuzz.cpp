// The TLS stream on a client's arbitrary records, in memory (no sockets), two ways:
//  - raw: the input is everything the client sends from its first byte on, in pieces: the
//    record layer, the ClientHello parser and the alerts on whatever arrives. The stream must
//    never become Ready nor give a byte (no handshake can be forged without the keys), and it
//    must end or wait, within its bound on rounds.
//  - after a handshake with BearSSL's client: the input is application data the client sends,
//    one byte of the records on the wire optionally flipped. Without the flip the server
//    receives exactly the data, however it is cut and read; with it, never a wrong byte: what
//    arrived is a prefix of the data and the stream ends at the broken record (or waits for
//    the rest of a record whose length the flip made longer).
//
// Input: a flags byte (bit 0: after a handshake; bit 1: flip a byte; bits 2-4: the pipe's
// read size 1, 2, 5, 16, 100, 1000, 16384 or all; bits 5-7: the caller's read capacity 1, 3,
// 7, 64, 512, 4096, 16384 or 65536), two bytes of flip position (big-endian, taken modulo the
// records' length), then the bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzSupport.h"
#include "net/BearSslLayer.h"
#include "net/SelfSignedCertificate.h"
#include "net/TlsCredentials.h"
#include "net/TlsStream.h"
#include "support/MemoryTlsPeer.h"

namespace {

using testsupport::MemoryPipe;
using testsupport::MemoryTlsClient;

struct Identity {
    Identity()
    {
        SelfSignedCertificate made;
        const char* error = nullptr;
        FUZZ_CHECK(MakeSelfSignedCertificate("fuzz", &made) &&
                       credentials.Load(made.certificate, made.certificateSize, made.key,
                                        made.keySize, &error),
                   "no identity");
        certificate.assign(made.certificate, made.certificate + made.certificateSize);
        layer = new BearSslLayer(&credentials);
    }
    TlsCredentials credentials;
    std::vector<uint8_t> certificate;
    BearSslLayer* layer;
};

const int32 PipeReads[] = {1, 2, 5, 16, 100, 1000, 16384, 0};
const int32 Capacities[] = {1, 3, 7, 64, 512, 4096, 16384, 65536};

// Reads as its callers do (again while the stream holds bytes or the socket below has more)
// until the stream ends or nothing is left; -1 when it ended.
int32 Drain(TlsStream* stream, const MemoryPipe* pipe, int32 capacity, std::vector<uint8_t>* out)
{
    std::vector<uint8_t> chunk(static_cast<size_t>(capacity));
    for (int i = 0; i < 200000; ++i) {
        const int32 got = stream->Receive(chunk.data(), capacity);
        if (got < 0) {
            return -1;
        }
        out->insert(out->end(), chunk.begin(), chunk.begin() + got);
        if (got == 0 && !stream->HasBuffered() && pipe->toServer.empty()) {
            return 0;
        }
    }
    FUZZ_CHECK(false, "the stream never stops giving");
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Identity identity;
    if (size < 3) {
        return 0;
    }
    const uint8_t flags = data[0];
    const size_t flipAt = (size_t(data[1]) << 8) | data[2];
    const std::vector<uint8_t> bytes(data + 3, data + size);
    const bool afterHandshake = (flags & 1) != 0;
    const bool flip = (flags & 2) != 0;
    const int32 pipeRead = PipeReads[(flags >> 2) & 7];
    const int32 capacity = Capacities[(flags >> 5) & 7];

    MemoryPipe* pipe = new MemoryPipe();
    TlsStream* stream = static_cast<TlsStream*>(identity.layer->Wrap(pipe));
    FUZZ_CHECK(stream != nullptr, "no stream");
    pipe->readLimit = pipeRead;
    std::vector<uint8_t> received;

    if (!afterHandshake) {
        pipe->toServer.assign(bytes.begin(), bytes.end());
        pipe->peerClosed = (flags & 2) != 0;
        Drain(stream, pipe, capacity, &received);
        FUZZ_CHECK(!stream->Ready(), "a handshake completed on made-up bytes");
        FUZZ_CHECK(received.empty(), "%zu bytes given before a handshake", received.size());
        FUZZ_CHECK(!stream->SendAll("x", 1), "a send before the handshake");
        delete stream;
        return 0;
    }

    MemoryTlsClient client(identity.certificate);
    for (int round = 0; round < 100 && !(stream->Ready() && client.Open()); ++round) {
        client.Pump(pipe);
        FUZZ_CHECK(Drain(stream, pipe, capacity, &received) == 0, "the handshake failed: %d",
                   static_cast<int>(stream->EngineError()));
    }
    FUZZ_CHECK(stream->Ready() && client.Open(), "no handshake");
    client.Send(bytes);
    client.Pump(pipe);
    if (flip && !pipe->toServer.empty()) {
        pipe->toServer[flipAt % pipe->toServer.size()] ^= 0x01;
    }
    const int32 end = Drain(stream, pipe, capacity, &received);
    FUZZ_CHECK(received.size() <= bytes.size() &&
                   std::equal(received.begin(), received.end(), bytes.begin()),
               "received bytes that were not sent");
    if (!flip) {
        FUZZ_CHECK(end == 0 && received == bytes, "received %zu of %zu bytes, end %d",
                   received.size(), bytes.size(), static_cast<int>(end));
        // And back: what the server sends arrives whole.
        FUZZ_CHECK(stream->SendAll(bytes.data(), static_cast<int32>(bytes.size())), "send");
        client.Pump(pipe);
        FUZZ_CHECK(client.received == bytes, "the client got %zu of %zu bytes",
                   client.received.size(), bytes.size());
    }
    delete stream;
    return 0;
}
