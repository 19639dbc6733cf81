#include "support/posix/TlsWire.h"

#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>

#include <chrono>

namespace testsupport {

namespace {

// As much as a plain socket read of RfbTestClient's takes at most.
const int MaxReceive = 65536;

long long NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string OpenSslError(const char* what)
{
    char text[256];
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) {
        return what;
    }
    ERR_error_string_n(code, text, sizeof text);
    return std::string(what) + ": " + text;
}

}  // namespace

TlsWire::TlsWire(int timeoutMs) : timeoutMs(timeoutMs)
{
    // A server that closes mid-write must fail the send, not end the process by SIGPIPE.
    signal(SIGPIPE, SIG_IGN);
}

TlsWire::~TlsWire()
{
    Close();
    if (context != nullptr) {
        SSL_CTX_free(context);
    }
}

bool TlsWire::Open(SocketHandle socket)
{
    Close();
    error.clear();
    fd = static_cast<int>(socket);
    const int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
        error = "cannot make the socket non-blocking";
        return false;
    }
    if (context == nullptr) {
        context = SSL_CTX_new(TLS_client_method());
        if (context == nullptr) {
            error = OpenSslError("SSL_CTX_new");
            return false;
        }
        SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
        SSL_CTX_set_max_proto_version(context, TLS1_2_VERSION);
        SSL_CTX_set_verify(context, SSL_VERIFY_NONE, nullptr);
    }
    session = SSL_new(context);
    if (session == nullptr || SSL_set_fd(session, fd) != 1) {
        error = OpenSslError("SSL_new");
        return false;
    }
    const long long deadline = NowMs() + timeoutMs;
    for (;;) {
        const int result = SSL_connect(session);
        if (result == 1) {
            return true;
        }
        if (!WaitFor(SSL_get_error(session, result), deadline)) {
            error = OpenSslError("handshake");
            return false;
        }
    }
}

bool TlsWire::Send(const uint8_t* data, size_t length)
{
    if (session == nullptr) {
        return false;
    }
    const long long deadline = NowMs() + timeoutMs;
    while (length > 0) {
        // A write that must wait is retried with the same bytes, as OpenSSL asks.
        const int result = SSL_write(session, data, static_cast<int>(length));
        if (result > 0) {
            data += result;
            length -= static_cast<size_t>(result);
            continue;
        }
        if (!WaitFor(SSL_get_error(session, result), deadline)) {
            error = OpenSslError("send");
            return false;
        }
    }
    return true;
}

int TlsWire::Receive(int waitMs, std::vector<uint8_t>* into)
{
    if (session == nullptr) {
        return -1;
    }
    const long long deadline = NowMs() + (waitMs < 0 ? 0 : waitMs);
    int total = 0;
    uint8_t chunk[16384];
    for (;;) {
        const int result = SSL_read(session, chunk, sizeof chunk);
        if (result > 0) {
            into->insert(into->end(), chunk, chunk + result);
            total += result;
            // Whatever has arrived comes along, up to about what one plain read takes; the
            // socket is not waited for once something came.
            if (total >= MaxReceive) {
                return total;
            }
            continue;
        }
        const int code = SSL_get_error(session, result);
        if (code != SSL_ERROR_WANT_READ && code != SSL_ERROR_WANT_WRITE) {
            ERR_clear_error();
            return total > 0 ? total : -1;
        }
        if (total > 0) {
            return total;
        }
        if (NowMs() >= deadline || !WaitFor(code, deadline)) {
            return 0;
        }
    }
}

void TlsWire::Close()
{
    if (session != nullptr) {
        SSL_free(session);
        session = nullptr;
    }
    fd = -1;
}

std::string TlsWire::Cipher() const
{
    return session != nullptr ? SSL_get_cipher_name(session) : "";
}

bool TlsWire::WaitFor(int sslError, long long deadlineMs)
{
    short events;
    if (sslError == SSL_ERROR_WANT_READ) {
        events = POLLIN;
    } else if (sslError == SSL_ERROR_WANT_WRITE) {
        events = POLLOUT;
    } else {
        return false;
    }
    const long long left = deadlineMs - NowMs();
    if (left <= 0) {
        return false;
    }
    pollfd entry{fd, events, 0};
    const int ready = poll(&entry, 1, static_cast<int>(left));
    return ready > 0;
}

}  // namespace testsupport
