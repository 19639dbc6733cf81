#ifndef VTS_TESTS_SUPPORT_TLSTESTCLIENT_H
#define VTS_TESTS_SUPPORT_TLSTESTCLIENT_H

// A TLS client for tests (OpenSSL), over a loopback TCP connection, with the versions and
// cipher suites a test asks for. It trusts any certificate and records the one served. Blocking
// with a receive time limit on every read. One thread.
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct TlsClientOptions {
    int minVersion = 0;  // TLS1_VERSION etc.; 0: the library's default
    int maxVersion = 0;
    std::string ciphers;  // OpenSSL cipher list for TLS 1.2 and below; empty: default
    int timeoutMs = 5000;
};

class TlsTestClient {
public:
    TlsTestClient();
    ~TlsTestClient();
    TlsTestClient(const TlsTestClient&) = delete;
    TlsTestClient& operator=(const TlsTestClient&) = delete;

    // Connects to 127.0.0.1:port and runs the handshake; false (error says why) on failure.
    bool Connect(int port, const TlsClientOptions& options = {});
    // The handshake over a connected socket the client takes.
    bool Handshake(int fd, const TlsClientOptions& options = {});

    bool Write(const std::string& bytes);
    // Exactly count bytes, or false at the time limit or the end.
    bool ReadExactly(size_t count, std::string* out);
    // Up to the first "\r\n\r\n" inclusive (at most 4096 bytes).
    bool ReadHeaders(std::string* out);
    // True when the server ended the session (close, alert or reset) within timeoutMs.
    bool EndsWithin(int timeoutMs);

    std::string Version() const;  // "TLSv1.2"
    std::string Cipher() const;   // OpenSSL's name
    std::vector<uint8_t> PeerCertificate() const;  // DER
    // SHA-256 of the served certificate as the server's fingerprint text.
    std::string PeerFingerprint() const;
    std::string error;

private:
    void* ctx = nullptr;
    void* ssl = nullptr;
    int fd = -1;
};

// The fingerprint text of DER bytes (as "AB:CD:...").
std::string FingerprintText(const std::vector<uint8_t>& der);
// The DER of the first certificate of a PEM text; empty when none.
std::vector<uint8_t> PemCertificateDer(const std::string& pem);

}  // namespace testsupport

#endif
