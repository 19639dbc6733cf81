// Winsock's fd_set is a counted array, so its size is ours to choose: one wait covers every
// socket the pending table may hold. Must come before the first Winsock header.
#define FD_SETSIZE 512

#include "platform/Socket.h"

#include <string.h>
#include <winsock2.h>

// Not every toolchain's headers carry the keep-alive control; the layout and code are
// Winsock's own.
#ifndef SIO_KEEPALIVE_VALS
#define SIO_KEEPALIVE_VALS _WSAIOW(IOC_VENDOR, 4)
#endif

namespace {

typedef char StaticCheckAddressSize[sizeof(sockaddr_in) == sizeof(SocketAddress) ? 1 : -1];
typedef char StaticCheckWaitAnyFits[FD_SETSIZE == SocketWaitAnyMax ? 1 : -1];

// The input of SIO_KEEPALIVE_VALS: on or off, then both times in milliseconds.
struct KeepAliveValues {
    u_long onoff;
    u_long keepalivetime;
    u_long keepaliveinterval;
};

// Unread datagrams a drain takes at most: far more than wakes can queue between two waits.
const int DrainLimit = 1024;

SOCKET Native(SocketHandle socket)
{
    return socket == SocketNone ? INVALID_SOCKET : static_cast<SOCKET>(socket);
}

SocketHandle Handle(SOCKET socket)
{
    return socket == INVALID_SOCKET ? SocketNone : static_cast<SocketHandle>(socket);
}

bool SetOption(SocketHandle socket, int level, int name)
{
    int32 one = 1;
    return setsockopt(Native(socket), level, name, reinterpret_cast<const char*>(&one), sizeof(one)) == 0;
}

// select's time limit for timeoutMs; null (no limit) when it is negative.
timeval* SelectLimit(int32 timeoutMs, timeval* limit)
{
    if (timeoutMs < 0) {
        return 0;
    }
    limit->tv_sec = timeoutMs / 1000;
    limit->tv_usec = (timeoutMs % 1000) * 1000;
    return limit;
}

int32 WaitFor(SocketHandle socket, bool forWriting, int32 timeoutMs)
{
    fd_set set;
    FD_ZERO(&set);
    FD_SET(Native(socket), &set);
    timeval limit;
    timeval* limitPointer = SelectLimit(timeoutMs, &limit);
    int result = forWriting ? select(0, 0, &set, 0, limitPointer) : select(0, &set, 0, 0, limitPointer);
    if (result == SOCKET_ERROR) {
        return -1;
    }
    return result > 0 ? 1 : 0;
}

}  // namespace

bool SocketLibraryStart()
{
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 0), &data) == 0;
}

void SocketLibraryStop()
{
    WSACleanup();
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
    if (!SetOption(socket, SOL_SOCKET, SO_KEEPALIVE)) {
        return false;
    }
    // The number of probes is the system's own (it cannot be set per socket here).
    KeepAliveValues values;
    values.onoff = 1;
    values.keepalivetime = idleMs;
    values.keepaliveinterval = intervalMs;
    DWORD returned = 0;
    return WSAIoctl(Native(socket), SIO_KEEPALIVE_VALS, &values, sizeof(values), 0, 0, &returned,
                    0, 0) == 0;
}

bool SocketSetSendBufferSize(SocketHandle socket, int32 bytes)
{
    int value = bytes;
    return setsockopt(Native(socket), SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&value),
                      sizeof(value)) == 0;
}

bool SocketQueuedBytes(SocketHandle, uint32*)
{
    // Winsock has no query for what the peer has not yet acknowledged.
    return false;
}

bool SocketBindAny(SocketHandle socket, uint16 port)
{
    sockaddr_in address;
    memset(&address, 0, sizeof(address));
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(port);
    return bind(Native(socket), reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
}

bool SocketListen(SocketHandle socket, int32 backlog)
{
    return listen(Native(socket), backlog) == 0;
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
    return connect(Native(socket), reinterpret_cast<sockaddr*>(&peer), sizeof(peer)) == 0;
}

uint16 SocketLocalPort(SocketHandle socket)
{
    sockaddr_in local;
    int size = sizeof(local);
    if (getsockname(Native(socket), reinterpret_cast<sockaddr*>(&local), &size) != 0) {
        return 0;
    }
    return ntohs(local.sin_port);
}

int32 SocketWaitReadable(SocketHandle socket, int32 timeoutMs)
{
    return WaitFor(socket, false, timeoutMs);
}

int32 SocketWaitWritable(SocketHandle socket, int32 timeoutMs)
{
    return WaitFor(socket, true, timeoutMs);
}

SocketHandle SocketAccept(SocketHandle socket)
{
    return Handle(accept(Native(socket), 0, 0));
}

int32 SocketWaitAnyReadable(const SocketHandle* sockets, uint32 count, int32 timeoutMs,
                            uint8* readable)
{
    if (count > SocketWaitAnyMax) {
        return -1;
    }
    fd_set set;
    FD_ZERO(&set);
    for (uint32 i = 0; i < count; ++i) {
        readable[i] = 0;
        if (sockets[i] != SocketNone) {
            FD_SET(Native(sockets[i]), &set);
        }
    }
    // select fails on empty sets, where poll would just wait out the time.
    if (set.fd_count == 0) {
        if (timeoutMs < 0) {
            return -1;
        }
        Sleep(static_cast<DWORD>(timeoutMs));
        return 0;
    }
    timeval limit;
    timeval* limitPointer = SelectLimit(timeoutMs, &limit);
    if (select(0, &set, 0, 0, limitPointer) == SOCKET_ERROR) {
        return -1;
    }
    // Counted here rather than taken from select, which counts a socket listed twice once.
    int32 ready = 0;
    for (uint32 i = 0; i < count; ++i) {
        if (sockets[i] != SocketNone && FD_ISSET(Native(sockets[i]), &set)) {
            readable[i] = 1;
            ++ready;
        }
    }
    return ready;
}

SocketHandle SocketCreateWaker()
{
    SOCKET waker = socket(AF_INET, SOCK_DGRAM, 0);
    if (waker == INVALID_SOCKET) {
        return SocketNone;
    }
    sockaddr_in address;
    memset(&address, 0, sizeof(address));
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    int length = sizeof(address);
    u_long nonBlocking = 1;
    if (bind(waker, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        getsockname(waker, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        connect(waker, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ioctlsocket(waker, FIONBIO, &nonBlocking) != 0) {
        closesocket(waker);
        return SocketNone;
    }
    return Handle(waker);
}

void SocketWake(SocketHandle waker)
{
    // One unread datagram already wakes the waiter; more would only fill the queue.
    u_long waiting = 0;
    if (ioctlsocket(Native(waker), FIONREAD, &waiting) == 0 && waiting > 0) {
        return;
    }
    const char byte = 1;
    // A full queue already wakes the waiter: a failed send loses nothing.
    send(Native(waker), &byte, 1, 0);
}

void SocketDrainWaker(SocketHandle waker)
{
    char bytes[16];
    for (int i = 0; i < DrainLimit; ++i) {
        if (recv(Native(waker), bytes, sizeof(bytes), 0) <= 0) {
            return;
        }
    }
}

int32 SocketSend(SocketHandle socket, const uint8* data, int32 length)
{
    int result = send(Native(socket), reinterpret_cast<const char*>(data), length, 0);
    return result == SOCKET_ERROR ? -1 : result;
}

int32 SocketReceive(SocketHandle socket, uint8* buffer, int32 length)
{
    int result = recv(Native(socket), reinterpret_cast<char*>(buffer), length, 0);
    return result == SOCKET_ERROR ? -1 : result;
}

bool SocketPendingBytes(SocketHandle socket, uint32* count)
{
    u_long waiting = 0;
    if (ioctlsocket(Native(socket), FIONREAD, &waiting) != 0) {
        return false;
    }
    *count = static_cast<uint32>(waiting);
    return true;
}

int32 SocketLastError()
{
    int code = WSAGetLastError();
    if (code == WSAEWOULDBLOCK || code == WSATRY_AGAIN) {
        return SocketTryAgain;
    }
    return code;
}

bool SocketPeerAddress(SocketHandle socket, SocketAddress* address)
{
    int size = sizeof(address->bytes);
    return getpeername(Native(socket), reinterpret_cast<sockaddr*>(address->bytes), &size) == 0;
}

bool SocketAddressText(const SocketAddress& address, char text[16])
{
    sockaddr_in peer;
    memcpy(&peer, address.bytes, sizeof(peer));
    const char* dotted = inet_ntoa(peer.sin_addr);
    text[0] = '\0';
    if (dotted == 0) {
        return false;
    }
    // inet_ntoa's text fits; the copy is bounded all the same.
    size_t length = strlen(dotted);
    if (length > 15) {
        length = 15;
    }
    memcpy(text, dotted, length);
    text[length] = '\0';
    return true;
}

void SocketClose(SocketHandle socket)
{
    if (socket != SocketNone) {
        closesocket(Native(socket));
    }
}

void SocketShutdown(SocketHandle socket)
{
    if (socket != SocketNone) {
        shutdown(Native(socket), SD_BOTH);
    }
}

namespace {

bool SetBlocking(SocketHandle socket, bool blocking)
{
    u_long nonBlocking = blocking ? 0 : 1;
    return ioctlsocket(Native(socket), FIONBIO, &nonBlocking) == 0;
}

}  // namespace

// Winsock's select, ioctlsocket and send behave alike on the device and the desktop; SO_SNDTIMEO
// is not honoured everywhere, so sends are bounded by waiting in select instead.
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
    if (connect(Native(socket), reinterpret_cast<sockaddr*>(&peer), sizeof(peer)) == 0) {
        return SetBlocking(socket, true) ? 1 : -1;
    }
    return WSAGetLastError() == WSAEWOULDBLOCK ? 0 : -1;
}

int32 SocketConnectWait(SocketHandle socket, int32 timeoutMs)
{
    // Winsock reports a connect that failed in the exception set, not as writable.
    fd_set writable;
    fd_set failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(Native(socket), &writable);
    FD_SET(Native(socket), &failed);
    timeval limit;
    int result = select(0, 0, &writable, &failed, SelectLimit(timeoutMs, &limit));
    if (result == SOCKET_ERROR || FD_ISSET(Native(socket), &failed)) {
        return -1;
    }
    if (result == 0) {
        return 0;
    }
    return SetBlocking(socket, true) ? 1 : -1;
}

bool SocketResolveIPv4(const char* host, uint32* address)
{
    if (host == 0 || host[0] == '\0') {
        return false;
    }
    // Dotted text needs no resolver. inet_addr gives INADDR_NONE for what it cannot read,
    // which is also the broadcast address written out.
    const unsigned long dotted = inet_addr(host);
    if (dotted != INADDR_NONE || strcmp(host, "255.255.255.255") == 0) {
        *address = ntohl(dotted);
        return true;
    }
    const hostent* entry = gethostbyname(host);
    if (entry == 0 || entry->h_addrtype != AF_INET || entry->h_length != 4 ||
        entry->h_addr_list == 0 || entry->h_addr_list[0] == 0) {
        return false;
    }
    uint32 networkOrder;
    memcpy(&networkOrder, entry->h_addr_list[0], 4);
    *address = ntohl(networkOrder);
    return true;
}
