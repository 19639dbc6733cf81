#include "platform/Socket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdint.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

namespace {

// How long a blocking connect that a signal interrupted may still take.
const int32 ConnectAfterSignalMs = 10000;

typedef char StaticCheckAddressSize[sizeof(sockaddr_in) == sizeof(SocketAddress) ? 1 : -1];

int Descriptor(SocketHandle socket)
{
    return static_cast<int>(socket);
}

SocketHandle Handle(int descriptor)
{
    return descriptor < 0 ? SocketNone : static_cast<SocketHandle>(descriptor);
}

bool SetOption(SocketHandle socket, int level, int name)
{
    int32 one = 1;
    return setsockopt(Descriptor(socket), level, name, &one, sizeof(one)) == 0;
}

// What is left of timeoutMs since start; timeoutMs itself when it is no limit (< 0).
int32 RemainingMs(const timespec& start, int32 timeoutMs)
{
    if (timeoutMs <= 0) {
        return timeoutMs;
    }
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const int64 elapsedMs = static_cast<int64>(now.tv_sec - start.tv_sec) * 1000 +
                            (now.tv_nsec - start.tv_nsec) / 1000000;
    return elapsedMs >= timeoutMs ? 0 : timeoutMs - static_cast<int32>(elapsedMs);
}

// poll, going on through signals: a signal handled by some other part of the process is no
// reason to end the wait early (Winsock's select has no such case).
int PollWithin(pollfd* entries, nfds_t count, int32 timeoutMs)
{
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        for (nfds_t i = 0; i < count; ++i) {
            entries[i].revents = 0;
        }
        const int32 remainingMs = RemainingMs(start, timeoutMs);
        const int result = poll(entries, count, remainingMs < 0 ? -1 : remainingMs);
        if (result >= 0 || errno != EINTR) {
            return result;
        }
    }
}

// poll stands in for select: it has no limit on descriptor numbers.
int32 WaitFor(SocketHandle socket, short events, int32 timeoutMs)
{
    // poll would skip a negative descriptor and wait out the time; select fails on it.
    if (socket == SocketNone) {
        return -1;
    }
    pollfd entry;
    entry.fd = Descriptor(socket);
    entry.events = events;
    const int result = PollWithin(&entry, 1, timeoutMs);
    if (result < 0 || (result > 0 && (entry.revents & POLLNVAL) != 0)) {
        return -1;
    }
    // A closed or failed connection counts as ready, as select reports it.
    return result > 0 ? 1 : 0;
}

}  // namespace

bool SocketLibraryStart()
{
    return true;
}

void SocketLibraryStop()
{
}

SocketHandle SocketCreateStream()
{
    return Handle(socket(AF_INET, SOCK_STREAM, 0));
}

bool SocketSetReuseAddress(SocketHandle socket)
{
    return SetOption(socket, SOL_SOCKET, SO_REUSEADDR);
}

bool SocketSetNoDelay(SocketHandle socket)
{
    return SetOption(socket, IPPROTO_TCP, TCP_NODELAY);
}

bool SocketSetKeepAlive(SocketHandle socket)
{
    return SetOption(socket, SOL_SOCKET, SO_KEEPALIVE);
}

bool SocketSetKeepAliveTimes(SocketHandle socket, uint32 idleMs, uint32 intervalMs)
{
    const int fd = Descriptor(socket);
    int idle = static_cast<int>((idleMs + 999) / 1000);
    int interval = static_cast<int>((intervalMs + 999) / 1000);
    // Unanswered probes before the connection is given up.
    int count = 4;
    return SetOption(socket, SOL_SOCKET, SO_KEEPALIVE) &&
           setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof(idle)) == 0 &&
           setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof(interval)) == 0 &&
           setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof(count)) == 0;
}

bool SocketSetSendBufferSize(SocketHandle socket, int32 bytes)
{
    int value = bytes;
    return setsockopt(Descriptor(socket), SOL_SOCKET, SO_SNDBUF, &value, sizeof(value)) == 0;
}

bool SocketQueuedBytes(SocketHandle socket, uint32* count)
{
    int queued = 0;
    if (ioctl(Descriptor(socket), TIOCOUTQ, &queued) != 0 || queued < 0) {
        return false;
    }
    *count = static_cast<uint32>(queued);
    return true;
}

bool SocketBindAny(SocketHandle socket, uint16 port)
{
    sockaddr_in address;
    memset(&address, 0, sizeof(address));
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(port);
    return bind(Descriptor(socket), reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
}

bool SocketListen(SocketHandle socket, int32 backlog)
{
    return listen(Descriptor(socket), backlog) == 0;
}

int32 SocketMaxBacklog()
{
    return SOMAXCONN;
}

bool SocketConnect(SocketHandle socket, uint32 address, uint16 port)
{
    sockaddr_in peer;
    memset(&peer, 0, sizeof(peer));
    peer.sin_family = AF_INET;
    peer.sin_addr.s_addr = htonl(address);
    peer.sin_port = htons(port);
    if (connect(Descriptor(socket), reinterpret_cast<sockaddr*>(&peer), sizeof(peer)) == 0) {
        return true;
    }
    // Interrupted by a signal, the connection goes on being made: wait for its outcome.
    if (errno != EINTR || WaitFor(socket, POLLOUT, ConnectAfterSignalMs) != 1) {
        return false;
    }
    int failure = 0;
    socklen_t size = sizeof(failure);
    if (getsockopt(Descriptor(socket), SOL_SOCKET, SO_ERROR, &failure, &size) != 0) {
        return false;
    }
    errno = failure;
    return failure == 0;
}

uint16 SocketLocalPort(SocketHandle socket)
{
    sockaddr_in local;
    socklen_t size = sizeof(local);
    if (getsockname(Descriptor(socket), reinterpret_cast<sockaddr*>(&local), &size) != 0) {
        return 0;
    }
    return ntohs(local.sin_port);
}

int32 SocketWaitReadable(SocketHandle socket, int32 timeoutMs)
{
    return WaitFor(socket, POLLIN, timeoutMs);
}

int32 SocketWaitWritable(SocketHandle socket, int32 timeoutMs)
{
    return WaitFor(socket, POLLOUT, timeoutMs);
}

SocketHandle SocketAccept(SocketHandle socket)
{
    return Handle(accept(Descriptor(socket), 0, 0));
}

int32 SocketWaitAnyReadable(const SocketHandle* sockets, uint32 count, int32 timeoutMs,
                            uint8* readable)
{
    if (count > SocketWaitAnyMax) {
        return -1;
    }
    pollfd entries[SocketWaitAnyMax];
    uint32 listed = 0;
    for (uint32 i = 0; i < count; ++i) {
        readable[i] = 0;
        // poll skips a negative descriptor, as select leaves out what is not in its set.
        entries[i].fd = sockets[i] == SocketNone ? -1 : Descriptor(sockets[i]);
        entries[i].events = POLLIN;
        listed += sockets[i] == SocketNone ? 0 : 1;
    }
    // Nothing to wait on and no limit would wait forever; select refuses an empty set.
    if (listed == 0 && timeoutMs < 0) {
        return -1;
    }
    if (PollWithin(entries, count, timeoutMs) < 0) {
        return -1;
    }
    int32 ready = 0;
    for (uint32 i = 0; i < count; ++i) {
        // A descriptor that is no socket fails the whole wait, as select does on the device.
        if ((entries[i].revents & POLLNVAL) != 0) {
            return -1;
        }
        // A closed or failed connection counts as readable, as select reports it: the read
        // then tells what happened.
        readable[i] = entries[i].revents != 0 ? 1 : 0;
        ready += readable[i];
    }
    return ready;
}

SocketHandle SocketCreateWaker()
{
    // A counter the kernel keeps: waking costs one write, with no trip through the network
    // stack, and the waiter drains it with one read.
    const int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    return fd < 0 ? SocketNone : Handle(fd);
}

void SocketWake(SocketHandle waker)
{
    const uint64_t one = 1;
    // Fails only when the counter is full, which already wakes the waiter.
    ssize_t ignored = write(Descriptor(waker), &one, sizeof(one));
    (void)ignored;
}

void SocketDrainWaker(SocketHandle waker)
{
    uint64_t count = 0;
    ssize_t ignored = read(Descriptor(waker), &count, sizeof(count));
    (void)ignored;
}

int32 SocketSend(SocketHandle socket, const uint8* data, int32 length)
{
    // No SIGPIPE for a peer that has gone: the failure comes back as a result.
    return static_cast<int32>(send(Descriptor(socket), data, static_cast<size_t>(length), MSG_NOSIGNAL));
}

int32 SocketReceive(SocketHandle socket, uint8* buffer, int32 length)
{
    return static_cast<int32>(recv(Descriptor(socket), buffer, static_cast<size_t>(length), 0));
}

bool SocketPendingBytes(SocketHandle socket, uint32* count)
{
    int waiting = 0;
    if (ioctl(Descriptor(socket), FIONREAD, &waiting) != 0 || waiting < 0) {
        return false;
    }
    *count = static_cast<uint32>(waiting);
    return true;
}

int32 SocketLastError()
{
    int code = errno;
    if (code == EAGAIN || code == EWOULDBLOCK || code == EINTR) {
        return SocketTryAgain;
    }
    return code;
}

bool SocketPeerAddress(SocketHandle socket, SocketAddress* address)
{
    socklen_t size = sizeof(address->bytes);
    return getpeername(Descriptor(socket), reinterpret_cast<sockaddr*>(address->bytes), &size) == 0;
}

bool SocketAddressText(const SocketAddress& address, char text[16])
{
    sockaddr_in peer;
    memcpy(&peer, address.bytes, sizeof(peer));
    if (inet_ntop(AF_INET, &peer.sin_addr, text, 16) == 0) {
        text[0] = '\0';
        return false;
    }
    return true;
}

void SocketClose(SocketHandle socket)
{
    if (socket != SocketNone) {
        close(Descriptor(socket));
    }
}

void SocketShutdown(SocketHandle socket)
{
    if (socket != SocketNone) {
        shutdown(Descriptor(socket), SHUT_RDWR);
    }
}

namespace {

bool SetBlocking(SocketHandle socket, bool blocking)
{
    int flags = fcntl(Descriptor(socket), F_GETFL, 0);
    if (flags < 0) {
        return false;
    }
    flags = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
    return fcntl(Descriptor(socket), F_SETFL, flags) == 0;
}

}  // namespace

bool SocketSetNonBlocking(SocketHandle socket)
{
    return SetBlocking(socket, false);
}

int32 SocketConnectStart(SocketHandle socket, uint32 address, uint16 port)
{
    if (socket == SocketNone || !SetBlocking(socket, false)) {
        return -1;
    }
    sockaddr_in peer;
    memset(&peer, 0, sizeof(peer));
    peer.sin_family = AF_INET;
    peer.sin_addr.s_addr = htonl(address);
    peer.sin_port = htons(port);
    if (connect(Descriptor(socket), reinterpret_cast<sockaddr*>(&peer), sizeof(peer)) == 0) {
        return SetBlocking(socket, true) ? 1 : -1;
    }
    return errno == EINPROGRESS || errno == EINTR ? 0 : -1;
}

int32 SocketConnectWait(SocketHandle socket, int32 timeoutMs)
{
    int32 ready = WaitFor(socket, POLLOUT, timeoutMs);
    if (ready <= 0) {
        return ready;
    }
    int failure = 0;
    socklen_t size = sizeof(failure);
    if (getsockopt(Descriptor(socket), SOL_SOCKET, SO_ERROR, &failure, &size) != 0 ||
        failure != 0) {
        return -1;
    }
    return SetBlocking(socket, true) ? 1 : -1;
}

bool SocketResolveIPv4(const char* host, uint32* address)
{
    in_addr dotted;
    if (host != 0 && inet_pton(AF_INET, host, &dotted) == 1) {
        *address = ntohl(dotted.s_addr);
        return true;
    }
    addrinfo hints;
    memset(&hints, 0, sizeof(hints));
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = 0;
    if (host == 0 || getaddrinfo(host, 0, &hints, &found) != 0 || found == 0) {
        return false;
    }
    sockaddr_in peer;
    memcpy(&peer, found->ai_addr, sizeof(peer));
    *address = ntohl(peer.sin_addr.s_addr);
    freeaddrinfo(found);
    return true;
}
