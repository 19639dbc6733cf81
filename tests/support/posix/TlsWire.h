#ifndef VTS_TESTS_SUPPORT_POSIX_TLSWIRE_H
#define VTS_TESTS_SUPPORT_POSIX_TLSWIRE_H

// TLS 1.2 under RfbTestClient (OpenSSL, client side), as a wss:// viewer speaks it: the
// handshake right after the TCP connection, then every byte as records. It trusts any
// certificate. The socket is switched to non-blocking mode and every wait is bounded by poll.
// One thread; one connection at a time.
#include <string>

#include "support/WireLayer.h"

struct ssl_st;
struct ssl_ctx_st;

namespace testsupport {

class TlsWire : public WireLayer {
public:
    // timeoutMs bounds the handshake and each Send.
    explicit TlsWire(int timeoutMs = 5000);
    ~TlsWire() override;
    TlsWire(const TlsWire&) = delete;
    TlsWire& operator=(const TlsWire&) = delete;

    bool Open(SocketHandle socket) override;
    bool Send(const uint8_t* data, size_t length) override;
    int Receive(int timeoutMs, std::vector<uint8_t>* into) override;
    void Close() override;

    // The suite agreed on ("ECDHE-ECDSA-AES128-GCM-SHA256"); empty before a handshake.
    std::string Cipher() const;
    // Why Open or Send failed.
    std::string error;

private:
    // Waits until the socket is ready for what sslError asks (read or write) or deadlineMs
    // (a monotonic time in ms) has passed; false on a timeout or another error.
    bool WaitFor(int sslError, long long deadlineMs);

    int timeoutMs;
    int fd = -1;
    ssl_ctx_st* context = nullptr;
    ssl_st* session = nullptr;
};

}  // namespace testsupport

#endif
