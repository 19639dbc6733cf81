#include "net/TcpSocket.h"

#include "platform/Clock.h"
#include "platform/MillisecondClock.h"

#include <new>
#include <string.h>

namespace {

// The longest single wait in select: how late a Shutdown from another thread may be noticed
// by a platform whose select does not return for it.
const int32 WaitSliceMs = 200;

}  // namespace

const uint32 TcpSocket::SendStallLimitMs;
const int32 TcpSocket::SendBufferBytes;
const uint32 TcpSocket::KeepAliveIdleMs;
const uint32 TcpSocket::KeepAliveIntervalMs;

TcpSocket::TcpSocket()
    : handle(SocketNone), lastError(NoError), sendStallLimitMs(SendStallLimitMs), bytesSent(0),
      shutDown(false)
{
    memset(&peerAddress, 0, sizeof(peerAddress));
}

TcpSocket::TcpSocket(SocketHandle connectedHandle)
    : handle(connectedHandle), lastError(NoError), sendStallLimitMs(SendStallLimitMs),
      bytesSent(0), shutDown(false)
{
    if (!SocketPeerAddress(handle, &peerAddress)) {
        memset(&peerAddress, 0, sizeof(peerAddress));
    }
    // A blocking send to a viewer that stopped reading would never come back. Should the
    // switch fail, the bounded waits below still apply between sends. The options are wishes:
    // a stack without them still serves, only later to notice a peer that is gone.
    SocketSetNonBlocking(handle);
    SocketSetNoDelay(handle);
    SocketSetSendBufferSize(handle, SendBufferBytes);
    SocketSetKeepAliveTimes(handle, KeepAliveIdleMs, KeepAliveIntervalMs);
}

TcpSocket::~TcpSocket()
{
    if (handle != SocketNone) {
        SocketClose(handle);
    }
}

bool TcpSocket::Listen(int32 port)
{
    handle = SocketCreateStream();
    if (handle == SocketNone) {
        lastError = SocketCreateFailed;
        return false;
    }
    int32 failure = NoError;
    if (!SocketSetReuseAddress(handle)) {
        failure = ReuseOptionFailed;
    } else if (!SocketBindAny(handle, static_cast<uint16>(port))) {
        failure = BindFailed;
    } else if (!SocketListen(handle, SocketMaxBacklog())) {
        failure = ListenFailed;
    }
    if (failure != NoError) {
        lastError = failure;
        SocketClose(handle);
        handle = SocketNone;
        return false;
    }
    // A peer that resets between the wait and accept must not leave accept waiting.
    SocketSetNonBlocking(handle);
    return true;
}

TcpSocket* TcpSocket::Accept()
{
    SocketHandle accepted = SocketAccept(handle);
    if (accepted == SocketNone) {
        return 0;
    }
    TcpSocket* connection = new (std::nothrow) TcpSocket(accepted);
    if (connection == 0) {
        SocketClose(accepted);
    }
    return connection;
}

bool TcpSocket::SendAll(const void* data, int32 length)
{
    const uint8* bytes = static_cast<const uint8*>(data);
    int32 sent = 0;
    uint32 lastProgress = MillisecondClock::Now();
    while (sent < length) {
        if (shutDown.Get()) {
            lastError = SendFailed;
            return false;
        }
        int32 result = SocketSend(handle, bytes + sent, length - sent);
        if (result > 0) {
            sent += result;
            bytesSent += static_cast<uint32>(result);
            lastProgress = MillisecondClock::Now();
            continue;
        }
        if (result < 0 && SocketLastError() != SocketTryAgain) {
            lastError = SendFailed;
            return false;
        }
        // The viewer is not taking data: wait until it does, for at most the stall limit
        // counted from the last byte it took.
        const uint32 stalled = MillisecondClock::Now() - lastProgress;
        if (stalled >= sendStallLimitMs) {
            lastError = SendStalled;
            return false;
        }
        const uint32 left = sendStallLimitMs - stalled;
        const int32 slice = left < static_cast<uint32>(WaitSliceMs) ? static_cast<int32>(left)
                                                                     : WaitSliceMs;
        if (SocketWaitWritable(handle, slice) < 0) {
            lastError = SelectFailed;
            return false;
        }
    }
    return true;
}

int32 TcpSocket::Receive(uint8* buffer, int32 capacity)
{
    if (shutDown.Get()) {
        lastError = ReceiveFailed;
        return -1;
    }
    if (capacity <= 0) {
        return 0;
    }
    const int32 result = SocketReceive(handle, buffer, capacity);
    if (result > 0) {
        return result;
    }
    if (result < 0 && SocketLastError() == SocketTryAgain) {
        return 0;
    }
    // 0: the peer has closed.
    lastError = ReceiveFailed;
    return -1;
}

bool TcpSocket::QueuedBytes(uint32* count) const
{
    return handle != SocketNone && SocketQueuedBytes(handle, count);
}

void TcpSocket::Shutdown()
{
    shutDown.Set(true);
    SocketShutdown(handle);
}

AddressText TcpSocket::PeerAddressText() const
{
    AddressText result;
    char dotted[16];
    SocketAddressText(peerAddress, dotted);
    int32 i = 0;
    for (; i < 15 && dotted[i] != '\0'; ++i) {
        result.text[i] = static_cast<wchar_t>(static_cast<unsigned char>(dotted[i]));
    }
    result.text[i] = L'\0';
    return result;
}

int32 TcpSocket::LocalPort() const
{
    return handle == SocketNone ? 0 : SocketLocalPort(handle);
}
