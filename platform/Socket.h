#ifndef VTS_PLATFORM_SOCKET_H
#define VTS_PLATFORM_SOCKET_H

#include "platform/Types.h"

// The subset of Winsock 2 the socket layer uses, for IPv4 stream sockets. A handle is used by
// one thread at a time, except SocketShutdown, which any thread may call while another uses it.
// Connection sockets are switched to non-blocking mode (SocketSetNonBlocking): send and recv
// then come back with SocketTryAgain instead of waiting, and the caller waits with a bound.

// A platform socket handle; SocketNone (all bits set) is no socket.
typedef uint64 SocketHandle;
const SocketHandle SocketNone = ~static_cast<SocketHandle>(0);

// An IPv4 socket address as the platform stores it: family, port, address, 8 filler bytes.
struct SocketAddress {
    uint8 bytes[16];
};

// What SocketLastError reports for the platform's try-again codes (WSAEWOULDBLOCK and
// WSATRY_AGAIN; EAGAIN, EWOULDBLOCK and EINTR on posix).
const int32 SocketTryAgain = -1;

// Starts the platform's socket library, asking for version 2.0. Called once at process start;
// false when the library cannot be started. SocketLibraryStop undoes it at process exit.
bool SocketLibraryStart();
void SocketLibraryStop();

// socket(AF_INET, SOCK_STREAM, 0); SocketNone on failure.
SocketHandle SocketCreateStream();
// Options set to the 32-bit value 1.
bool SocketSetReuseAddress(SocketHandle socket);  // SO_REUSEADDR
bool SocketSetNoDelay(SocketHandle socket);       // TCP_NODELAY
bool SocketSetKeepAlive(SocketHandle socket);     // SO_KEEPALIVE
// Keep-alive probes after idleMs without traffic and every intervalMs after that (posix:
// TCP_KEEPIDLE, TCP_KEEPINTVL, TCP_KEEPCNT; win32: SIO_KEEPALIVE_VALS), so that a peer that
// vanished is noticed within about a minute. Also turns keep-alive on.
bool SocketSetKeepAliveTimes(SocketHandle socket, uint32 idleMs, uint32 intervalMs);
// SO_SNDBUF: what the system queues for the peer; the rest waits in the caller's own buffer,
// where it can be counted.
bool SocketSetSendBufferSize(SocketHandle socket, int32 bytes);
// Bytes handed to the system that the peer has not yet acknowledged (posix: SIOCOUTQ); false
// where the platform cannot tell (win32).
bool SocketQueuedBytes(SocketHandle socket, uint32* count);
// Binds to INADDR_ANY and port.
bool SocketBindAny(SocketHandle socket, uint16 port);
bool SocketListen(SocketHandle socket, int32 backlog);
// The largest backlog the platform takes (SOMAXCONN).
int32 SocketMaxBacklog();
// Non-blocking mode (FIONBIO): send, recv and accept never wait.
bool SocketSetNonBlocking(SocketHandle socket);
// Connects to an IPv4 address given in host byte order (127.0.0.1 is 0x7F000001).
bool SocketConnect(SocketHandle socket, uint32 address, uint16 port);
// An outgoing connect that does not block: 1 when connected at once, 0 when under way
// (SocketConnectWait finishes it), negative on failure. The socket is non-blocking until the
// connect has finished.
int32 SocketConnectStart(SocketHandle socket, uint32 address, uint16 port);
// Waits up to timeoutMs for a connect under way: 1 connected (the socket is blocking again),
// 0 still under way, negative when it failed.
int32 SocketConnectWait(SocketHandle socket, int32 timeoutMs);
// The IPv4 address of a host name or dotted address, in host byte order; false when it
// cannot be resolved. A dotted address is read as such (inet_addr) before any name lookup. A
// name lookup may block for as long as the platform's resolver takes: callers that need a
// deadline run it on a thread of its own (net/NameLookup).
bool SocketResolveIPv4(const char* host, uint32* address);
// The port the socket is bound to, in host order; 0 on failure.
uint16 SocketLocalPort(SocketHandle socket);

// select for readability or writability: 1 when ready, 0 on time-out, negative on failure.
// timeoutMs < 0 waits without a limit.
int32 SocketWaitReadable(SocketHandle socket, int32 timeoutMs);
int32 SocketWaitWritable(SocketHandle socket, int32 timeoutMs);

// The most sockets one SocketWaitAnyReadable call waits on (the device's raised FD_SETSIZE).
const uint32 SocketWaitAnyMax = 512;
// Waits until at least one of count sockets (count <= SocketWaitAnyMax) is readable, or
// timeoutMs passes (< 0: no limit); readable[i] is set to 1 for each ready socket, 0 for the
// others. The number of ready sockets, 0 on time-out, negative on failure. SocketNone entries
// are left out; a handle that is no open socket fails the wait, as does a list with nothing to
// wait on and no limit. posix: poll, which has no limit on descriptor numbers; win32: select
// with FD_SETSIZE raised.
int32 SocketWaitAnyReadable(const SocketHandle* sockets, uint32 count, int32 timeoutMs,
                            uint8* readable);

// A handle that another thread can make readable, so that a thread waiting on sockets also
// wakes for a change of its own state. posix: an eventfd; win32: a loopback datagram socket
// connected to itself. SocketNone when it cannot be made. Closed with SocketClose.
SocketHandle SocketCreateWaker();
// Any thread: makes the waker readable; never blocks, and wakes once however often it is
// called before the waiter drains it.
void SocketWake(SocketHandle waker);
// The waiting thread: takes every wake-up, so that the waker is quiet again.
void SocketDrainWaker(SocketHandle waker);

// Accepts without asking for the peer's address; SocketNone on failure.
SocketHandle SocketAccept(SocketHandle socket);
// Bytes handed over or taken (recv: 0 when the peer closed), or negative on failure.
// SocketSend never raises a signal for a closed peer.
int32 SocketSend(SocketHandle socket, const uint8* data, int32 length);
int32 SocketReceive(SocketHandle socket, uint8* buffer, int32 length);
// The number of bytes waiting to be received (FIONREAD).
bool SocketPendingBytes(SocketHandle socket, uint32* count);
// The failure code of the calling thread's last socket call, SocketTryAgain for try-again.
int32 SocketLastError();

// getpeername into a 16-byte address.
bool SocketPeerAddress(SocketHandle socket, SocketAddress* address);
// The dotted-decimal text of the IPv4 address in address (as inet_ntoa gives it), at most 15
// characters; false, with an empty text, when there is none.
bool SocketAddressText(const SocketAddress& address, char text[16]);

// shutdown for both directions: a send or receive blocked on the socket in another thread
// returns, and later ones fail. The handle stays open until SocketClose.
void SocketShutdown(SocketHandle socket);

void SocketClose(SocketHandle socket);

#endif
