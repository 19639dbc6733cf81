#ifndef VTS_NET_TCPSOCKET_H
#define VTS_NET_TCPSOCKET_H

#include "net/ByteStream.h"
#include "platform/Socket.h"
#include "platform/Types.h"

// An IPv4 stream socket: the listening socket of the listener thread or one viewer's
// connection socket. Owns its handle and closes it on destruction, the only place a
// connection is closed. Used by one thread at a time; takes no lock. Failures are reported
// by the result and the code in LastError; nothing is logged.
class TcpSocket : public ByteStream {
public:
    // An unconnected socket, for listening.
    TcpSocket();
    // Takes ownership of a connected handle; records the peer's address (all zero when
    // getpeername fails) and sets the read limit to 5000 ms.
    explicit TcpSocket(SocketHandle acceptedHandle);
    virtual ~TcpSocket();

    // Listens on every IPv4 address at port (SO_REUSEADDR, backlog 5).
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

    // Any thread.
    virtual void Shutdown();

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

    SocketHandle handle;
    int32 lastError;
    int32 receiveTimeoutMs;
    SocketAddress peerAddress;
};

#endif
