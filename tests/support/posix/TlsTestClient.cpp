#include "support/TlsTestClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace testsupport {

namespace {

std::string LastOpenSslError()
{
    char text[256];
    const unsigned long code = ERR_get_error();
    if (code == 0) {
        return "no OpenSSL error";
    }
    ERR_error_string_n(code, text, sizeof text);
    ERR_clear_error();
    return text;
}

}  // namespace

std::string FingerprintText(const std::vector<uint8_t>& der)
{
    unsigned char hash[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(der.data(), der.size(), hash, &size, EVP_sha256(), nullptr);
    std::string text;
    char pair[4];
    for (unsigned int i = 0; i < size; ++i) {
        std::snprintf(pair, sizeof pair, i + 1 < size ? "%02X:" : "%02X", hash[i]);
        text += pair;
    }
    return text;
}

std::vector<uint8_t> PemCertificateDer(const std::string& pem)
{
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    std::vector<uint8_t> der;
    if (cert != nullptr) {
        unsigned char* out = nullptr;
        const int length = i2d_X509(cert, &out);
        if (length > 0) {
            der.assign(out, out + length);
        }
        OPENSSL_free(out);
        X509_free(cert);
    }
    return der;
}

TlsTestClient::TlsTestClient()
{
    // A server that closes at once must fail the handshake, not end the test by SIGPIPE.
    signal(SIGPIPE, SIG_IGN);
}

TlsTestClient::~TlsTestClient()
{
    if (ssl != nullptr) {
        SSL_free(static_cast<SSL*>(ssl));
    }
    if (ctx != nullptr) {
        SSL_CTX_free(static_cast<SSL_CTX*>(ctx));
    }
    if (fd >= 0) {
        close(fd);
    }
}

bool TlsTestClient::Connect(int port, const TlsClientOptions& options)
{
    const int socketFd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(socketFd);
        error = "connect failed";
        return false;
    }
    return Handshake(socketFd, options);
}

bool TlsTestClient::Handshake(int socketFd, const TlsClientOptions& options)
{
    fd = socketFd;
    timeval limit{options.timeoutMs / 1000, (options.timeoutMs % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    ctx = context;
    // Old versions must be offered at all for the server to refuse them.
    SSL_CTX_set_security_level(context, 0);
    if (options.minVersion != 0) {
        SSL_CTX_set_min_proto_version(context, options.minVersion);
    }
    if (options.maxVersion != 0) {
        SSL_CTX_set_max_proto_version(context, options.maxVersion);
    }
    if (!options.ciphers.empty() && SSL_CTX_set_cipher_list(context, options.ciphers.c_str()) != 1) {
        error = "cipher list refused by the client library";
        return false;
    }
    SSL_CTX_set_verify(context, SSL_VERIFY_NONE, nullptr);
    SSL* session = SSL_new(context);
    ssl = session;
    SSL_set_fd(session, fd);
    if (SSL_connect(session) != 1) {
        error = LastOpenSslError();
        return false;
    }
    return true;
}

bool TlsTestClient::Write(const std::string& bytes)
{
    return ssl != nullptr &&
           SSL_write(static_cast<SSL*>(ssl), bytes.data(), static_cast<int>(bytes.size())) ==
               static_cast<int>(bytes.size());
}

bool TlsTestClient::ReadExactly(size_t count, std::string* out)
{
    out->clear();
    while (out->size() < count) {
        char chunk[4096];
        const size_t want = std::min(sizeof chunk, count - out->size());
        const int got = SSL_read(static_cast<SSL*>(ssl), chunk, static_cast<int>(want));
        if (got <= 0) {
            return false;
        }
        out->append(chunk, static_cast<size_t>(got));
    }
    return true;
}

bool TlsTestClient::ReadHeaders(std::string* out)
{
    out->clear();
    while (out->size() < 4096) {
        char c;
        if (SSL_read(static_cast<SSL*>(ssl), &c, 1) != 1) {
            return false;
        }
        *out += c;
        if (out->size() >= 4 && out->compare(out->size() - 4, 4, "\r\n\r\n") == 0) {
            return true;
        }
    }
    return false;
}

bool TlsTestClient::EndsWithin(int timeoutMs)
{
    timeval limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    char chunk[256];
    for (int i = 0; i < 1000; ++i) {
        const int got = SSL_read(static_cast<SSL*>(ssl), chunk, sizeof chunk);
        if (got > 0) {
            continue;
        }
        const int reason = SSL_get_error(static_cast<SSL*>(ssl), got);
        // A time limit shows as a read error with EAGAIN.
        return !(reason == SSL_ERROR_SYSCALL && (errno == EAGAIN || errno == EWOULDBLOCK));
    }
    return false;
}

std::string TlsTestClient::Version() const
{
    return ssl != nullptr ? SSL_get_version(static_cast<SSL*>(ssl)) : "";
}

std::string TlsTestClient::Cipher() const
{
    return ssl != nullptr ? SSL_get_cipher_name(static_cast<SSL*>(ssl)) : "";
}

std::vector<uint8_t> TlsTestClient::PeerCertificate() const
{
    std::vector<uint8_t> der;
    if (ssl == nullptr) {
        return der;
    }
    X509* cert = SSL_get1_peer_certificate(static_cast<SSL*>(ssl));
    if (cert == nullptr) {
        return der;
    }
    unsigned char* out = nullptr;
    const int length = i2d_X509(cert, &out);
    if (length > 0) {
        der.assign(out, out + length);
    }
    OPENSSL_free(out);
    X509_free(cert);
    return der;
}

std::string TlsTestClient::PeerFingerprint() const
{
    return FingerprintText(PeerCertificate());
}

}  // namespace testsupport
