#ifndef VTS_NET_TCPSOCKET_H
#define VTS_NET_TCPSOCKET_H

#include "net/ByteStream.h"
#include "platform/AtomicFlag.h"
#include "platform/Socket.h"
#include "platform/Types.h"

// An IPv4 stream socket: a listening socket or one viewer's connection socket, the bottom of
// every viewer's stream. Owns its handle and closes it on destruction, the only place a
// connection is closed. Used by one thread at a time, except Shutdown; takes no lock.
// Failures are reported by the result and the code in LastError; nothing is logged.
//
// Connection sockets are non-blocking, with a small system send buffer (SendBufferBytes) so
// that what a peer has not taken stays countable, and keep-alive probes after KeepAliveIdleMs
// every KeepAliveIntervalMs, so that a peer that vanished ends the connection within a minute.
class TcpSocket : public ByteStream {
public:
    // A send that hands nothing to the network for this long fails with SendStalled.
    static const uint32 SendStallLimitMs = 20000;
    static const int32 SendBufferBytes = 65536;
    static const uint32 KeepAliveIdleMs = 20000;
    static const uint32 KeepAliveIntervalMs = 5000;

    // An unconnected socket, for listening.
    TcpSocket();
    // Takes ownership of a connected handle (accepted or dialled out), makes it non-blocking
    // and sets its options (no delay, the send buffer, keep-alive); records the peer's address
    // (all zero when getpeername fails).
    explicit TcpSocket(SocketHandle connectedHandle);
    virtual ~TcpSocket();

    // Listens on every IPv4 address at port (SO_REUSEADDR, the platform's largest backlog, so
    // that a burst of viewers waits in it rather than being dropped). The listening socket is
    // non-blocking: Accept never waits.
    bool Listen(int32 port);
    // Never waits: the connection waiting in the backlog, or null when none is (or it could
    // not be set up). The caller waits for the listening socket to become readable first.
    // Never changes LastError.
    TcpSocket* Accept();

    virtual SocketHandle Handle() const { return handle; }
    // One non-blocking recv: the bytes taken, 0 when none has arrived, -1 when the peer has
    // closed, after Shutdown or on failure (ReceiveFailed).
    virtual int32 Receive(uint8* buffer, int32 capacity);
    // Waits for writability in short slices (so that a Shutdown from another thread ends the
    // wait even where select does not wake for it) and fails with SendStalled when nothing was
    // taken for the stall limit, with SendFailed on any other failure.
    virtual bool SendAll(const void* data, int32 length);
    virtual void SetSendStallLimitMs(uint32 limitMs) { sendStallLimitMs = limitMs; }
    virtual bool QueuedBytes(uint32* count) const;
    virtual uint32 BytesSent() const { return bytesSent; }

    // Any thread: shuts both directions down; a send waiting in another thread fails within
    // one wait slice, and every later send or receive fails at once.
    virtual void Shutdown();

    virtual int32 LastError() const { return lastError; }
    // The peer's dotted address as recorded at construction; "0.0.0.0" when unknown.
    virtual AddressText PeerAddressText() const;
    // The port a listening socket is bound to (Listen(0) picks a free one); 0 when unknown.
    int32 LocalPort() const;

private:
    TcpSocket(const TcpSocket&);
    TcpSocket& operator=(const TcpSocket&);

    SocketHandle handle;
    int32 lastError;
    SocketAddress peerAddress;
    uint32 sendStallLimitMs;
    uint32 bytesSent;
    AtomicFlag shutDown;
};

#endif
