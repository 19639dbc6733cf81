#ifndef VTS_TESTS_SUPPORT_MEMORYTLSPEER_H
#define VTS_TESTS_SUPPORT_MEMORYTLSPEER_H

// A TLS client (BearSSL's client engine) and the server's stream below it in memory, for
// tests and fuzz targets that drive TlsStream without sockets. The client trusts exactly the
// server certificate's key. MemoryPipe is the ByteStream under the server's TlsStream: what
// the client's engine sends arrives there in pieces the test cuts; what the server sends goes
// back to the client. One thread.
#include <bearssl.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "net/ByteStream.h"

namespace testsupport {

class MemoryPipe : public ByteStream {
public:
    SocketHandle Handle() const override { return SocketNone; }
    // At most readLimit bytes a call (0: all that has come).
    int32 Receive(uint8* buffer, int32 capacity) override;
    bool SendAll(const void* data, int32 length) override;
    void SetSendStallLimitMs(uint32) override {}
    bool QueuedBytes(uint32* count) const override { *count = 0; return true; }
    uint32 BytesSent() const override { return sent; }
    void Shutdown() override { shutDown = true; }
    int32 LastError() const override { return error; }
    AddressText PeerAddressText() const override;

    std::deque<uint8_t> toServer;    // arrived, not yet read by the server
    std::vector<uint8_t> toClient;   // sent by the server, not yet taken by the client
    bool peerClosed = false;         // once toServer is empty, Receive fails
    bool sendFails = false;
    int32 readLimit = 0;
    uint32 sent = 0;
    bool shutDown = false;
    int32 error = NoError;
};

struct TlsClientChoice {
    unsigned minVersion = BR_TLS12;
    unsigned maxVersion = BR_TLS12;
    std::vector<uint16_t> suites;  // empty: BearSSL's full client list
};

class MemoryTlsClient {
public:
    // certificateDer: the server's certificate, whose key the client then trusts.
    MemoryTlsClient(const std::vector<uint8_t>& certificateDer, const TlsClientChoice& choice = {});

    // Moves records between the client's engine and the pipe: what the client has made goes
    // to pipe->toServer, what the server sent goes into the client's engine. Returns whether
    // anything moved.
    bool Pump(MemoryPipe* pipe);
    // Application bytes to send (kept until the engine takes them) and those received.
    void Send(const std::vector<uint8_t>& bytes);
    std::vector<uint8_t> received;

    bool Open() const;    // handshake done
    uint16_t Suite() const { return client.eng.session.cipher_suite; }
    bool Closed() const;
    int LastError() const;

private:
    br_ssl_client_context client;
    br_x509_minimal_context minimal;  // what the full set-up wants; replaced by trust
    br_x509_knownkey_context trust;
    std::vector<uint8_t> certificate;
    std::vector<uint8_t> keyBytes;
    std::vector<uint8_t> pending;
    std::unique_ptr<unsigned char[]> buffer;
};

}  // namespace testsupport

#endif
