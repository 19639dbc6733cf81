#ifndef VTS_NET_TCPSOCKET_H
#define VTS_NET_TCPSOCKET_H

#include "net/ByteStream.h"
#include "platform/AtomicFlag.h"
#include "platform/Socket.h"
#include "platform/Types.h"

// An IPv4 stream socket: the listening socket of the listener thread or one viewer's
// connection socket. Owns its handle and closes it on destruction, the only place a
// connection is closed. Used by one thread at a time, except Shutdown; takes no lock.
// Failures are reported by the result and the code in LastError; nothing is logged.
//
// Connection sockets are non-blocking, and every wait is bounded: a send that makes no
// progress for the stall limit fails, and every wait is cut into short slices so that a
// Shutdown from another thread ends it within one slice even where the platform's select does
// not wake up for it.
class TcpSocket : public ByteStream {
public:
    // A send that hands nothing to the network for this long fails with SelectFailed.
    static const uint32 SendStallLimitMs = 20000;

    // An unconnected socket, for listening.
    TcpSocket();
    // Takes ownership of a connected handle (accepted or dialled out) and makes it
    // non-blocking; records the peer's address (all zero when getpeername fails) and sets the
    // read limit to 5000 ms.
    explicit TcpSocket(SocketHandle acceptedHandle);
    virtual ~TcpSocket();

    // Listens on every IPv4 address at port (SO_REUSEADDR, the platform's largest backlog, so
    // that a burst of viewers waits in it rather than being dropped).
    bool Listen(int32 port);
    // Waits up to one second for a connection. The caller owns the socket returned; null when
    // none came or it could not be set up. Never changes LastError.
    TcpSocket* Accept();
    // True when all length bytes were handed to the network; true at once for length 0.
    virtual bool SendAll(const void* data, int32 length);
    // True when exactly length bytes were stored in buffer. timeoutMs bounds the wait for the
    // first byte (TimedOut, nothing consumed) and every pause after it (ReceiveFailed). Never
    // takes more than length bytes. A failed read may have consumed part of a message.
    virtual bool ReceiveExact(void* buffer, int32 length, int32 timeoutMs);
    // As ReceiveExact, but limitMs bounds the whole message. A peer that has closed ends
    // either read at once (ReceiveFailed).
    virtual bool ReceiveWithin(void* buffer, int32 length, int32 limitMs);

    // Any thread: shuts both directions down; a send or receive waiting in another thread
    // fails within one wait slice, and every later one fails at once.
    virtual void Shutdown();

    // Before the socket is used: the stall limit of SendAll (SendStallLimitMs unless set).
    void SetSendStallLimitMs(uint32 limitMs) { sendStallLimitMs = limitMs; }

    virtual int32 LastError() const { return lastError; }
    // The limit for ordinary reads on a connection socket.
    virtual int32 ReceiveTimeoutMs() const { return receiveTimeoutMs; }
    // The peer's dotted address as recorded at construction; "0.0.0.0" when unknown.
    virtual AddressText PeerAddressText() const;
    // The port a listening socket is bound to (Listen(0) picks a free one); 0 when unknown.
    int32 LocalPort() const;

private:
    TcpSocket(const TcpSocket&);
    TcpSocket& operator=(const TcpSocket&);

    // ReceiveExact and ReceiveWithin: wholeMessage keeps the deadline from the start instead
    // of restarting it with every piece.
    bool Receive(void* buffer, int32 length, int32 timeoutMs, bool wholeMessage);
    // select in slices, looking at shutDown between them: 1 ready, 0 timed out (timeoutMs < 0:
    // no limit), negative on failure or after Shutdown.
    int32 WaitReadable(int32 timeoutMs);

    SocketHandle handle;
    int32 lastError;
    int32 receiveTimeoutMs;
    SocketAddress peerAddress;
    uint32 sendStallLimitMs;
    AtomicFlag shutDown;
};

#endif
