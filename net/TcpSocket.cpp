#include "net/TcpSocket.h"

#include "net/ReceiveDeadline.h"
#include "platform/Clock.h"
#include "platform/MillisecondClock.h"

#include <new>
#include <string.h>

namespace {

const int32 ConnectionReceiveTimeoutMs = 5000;
const int32 AcceptWaitMs = 1000;
const uint32 PendingPollMs = 5;
// The longest single wait in select: how late a Shutdown from another thread may be noticed
// by a platform whose select does not return for it.
const int32 WaitSliceMs = 200;

}  // namespace

const uint32 TcpSocket::SendStallLimitMs;

TcpSocket::TcpSocket()
    : handle(SocketNone), lastError(NoError), receiveTimeoutMs(0),
      sendStallLimitMs(SendStallLimitMs), shutDown(false)
{
    memset(&peerAddress, 0, sizeof(peerAddress));
}

TcpSocket::TcpSocket(SocketHandle acceptedHandle)
    : handle(acceptedHandle), lastError(NoError), receiveTimeoutMs(ConnectionReceiveTimeoutMs),
      sendStallLimitMs(SendStallLimitMs), shutDown(false)
{
    if (!SocketPeerAddress(handle, &peerAddress)) {
        memset(&peerAddress, 0, sizeof(peerAddress));
    }
    // A blocking send to a viewer that stopped reading would never come back. Should the
    // switch fail, the bounded waits below still apply between sends.
    SocketSetNonBlocking(handle);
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
    // A peer that resets between select and accept must not leave accept waiting.
    SocketSetNonBlocking(handle);
    return true;
}

TcpSocket* TcpSocket::Accept()
{
    if (SocketWaitReadable(handle, AcceptWaitMs) < 1) {
        return 0;
    }
    SocketHandle accepted = SocketAccept(handle);
    if (accepted == SocketNone) {
        return 0;
    }
    if (!SocketSetNoDelay(accepted) || !SocketSetKeepAlive(accepted)) {
        SocketClose(accepted);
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
            lastError = SelectFailed;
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

int32 TcpSocket::WaitReadable(int32 timeoutMs)
{
    int32 left = timeoutMs;
    for (;;) {
        if (shutDown.Get()) {
            return -1;
        }
        const int32 slice = left >= 0 && left < WaitSliceMs ? left : WaitSliceMs;
        int32 ready = SocketWaitReadable(handle, slice);
        if (ready != 0) {
            return ready;
        }
        // select only times out once its whole slice has passed.
        if (left >= 0) {
            left -= slice;
            if (left <= 0) {
                return 0;
            }
        }
    }
}

bool TcpSocket::ReceiveExact(void* buffer, int32 length, int32 timeoutMs)
{
    return Receive(buffer, length, timeoutMs, false);
}

bool TcpSocket::ReceiveWithin(void* buffer, int32 length, int32 limitMs)
{
    return Receive(buffer, length, limitMs, true);
}

bool TcpSocket::Receive(void* buffer, int32 length, int32 timeoutMs, bool wholeMessage)
{
    ReceiveDeadline deadline;
    deadline.Start(static_cast<uint32>(timeoutMs));
    int32 ready = WaitReadable(timeoutMs);
    if (ready < 0) {
        lastError = shutDown.Get() ? ReceiveFailed : SelectFailed;
        return false;
    }
    if (ready == 0) {
        lastError = TimedOut;
        return false;
    }
    // Bounding each pause, the deadline begins when the data does; bounding the whole
    // message, it began before the wait.
    if (!wholeMessage) {
        deadline.Restart();
    }

    uint8* bytes = static_cast<uint8*>(buffer);
    int32 received = 0;
    while (received < length) {
        if (shutDown.Get()) {
            lastError = ReceiveFailed;
            return false;
        }
        uint32 waiting = 0;
        if (!SocketPendingBytes(handle, &waiting)) {
            lastError = PendingQueryFailed;
            return false;
        }
        // Nothing waiting: either the peer is between pieces, or it has closed, which only a
        // receive tells (it returns 0). A single byte is the least that can be asked for.
        uint32 wanted = static_cast<uint32>(length - received);
        int32 count = static_cast<int32>(waiting == 0 ? 1 : (waiting < wanted ? waiting : wanted));
        int32 result = SocketReceive(handle, bytes + received, count);
        if (result == 0) {
            lastError = ReceiveFailed;
            return false;
        }
        if (result < 0) {
            if (SocketLastError() != SocketTryAgain) {
                lastError = ReceiveFailed;
                return false;
            }
            if (deadline.Expired()) {
                lastError = ReceiveFailed;
                return false;
            }
            SleepMs(PendingPollMs);
            continue;
        }
        received += result;
        if (!wholeMessage) {
            deadline.Restart();
        }
    }
    return true;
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
