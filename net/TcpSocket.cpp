#include "net/TcpSocket.h"

#include "net/ReceiveDeadline.h"
#include "platform/Clock.h"

#include <new>
#include <string.h>

namespace {

const int32 ConnectionReceiveTimeoutMs = 5000;
const int32 ListenBacklog = 5;
const int32 AcceptWaitMs = 1000;
const uint32 PendingPollMs = 5;

}  // namespace

TcpSocket::TcpSocket() : handle(SocketNone), lastError(NoError), receiveTimeoutMs(0)
{
    memset(&peerAddress, 0, sizeof(peerAddress));
}

TcpSocket::TcpSocket(SocketHandle acceptedHandle)
    : handle(acceptedHandle), lastError(NoError), receiveTimeoutMs(ConnectionReceiveTimeoutMs)
{
    if (!SocketPeerAddress(handle, &peerAddress)) {
        memset(&peerAddress, 0, sizeof(peerAddress));
    }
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
    } else if (!SocketListen(handle, ListenBacklog)) {
        failure = ListenFailed;
    }
    if (failure != NoError) {
        lastError = failure;
        SocketClose(handle);
        handle = SocketNone;
        return false;
    }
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
    while (sent < length) {
        int32 result = SocketSend(handle, bytes + sent, length - sent);
        if (result >= 0) {
            sent += result;
            continue;
        }
        if (SocketLastError() != SocketTryAgain) {
            lastError = SendFailed;
            return false;
        }
        if (SocketWaitWritable(handle, -1) < 1) {
            lastError = SelectFailed;
            return false;
        }
    }
    return true;
}

bool TcpSocket::ReceiveExact(void* buffer, int32 length, int32 timeoutMs)
{
    int32 ready = SocketWaitReadable(handle, timeoutMs);
    if (ready < 0) {
        lastError = SelectFailed;
        return false;
    }
    if (ready == 0) {
        lastError = TimedOut;
        return false;
    }

    uint8* bytes = static_cast<uint8*>(buffer);
    int32 received = 0;
    ReceiveDeadline deadline;
    deadline.Start(static_cast<uint32>(timeoutMs));
    while (received < length) {
        uint32 waiting = 0;
        if (!SocketPendingBytes(handle, &waiting)) {
            lastError = PendingQueryFailed;
            return false;
        }
        if (waiting == 0) {
            // A closed peer looks readable with nothing waiting: it ends here once the
            // deadline passes.
            if (deadline.Expired()) {
                lastError = ReceiveFailed;
                return false;
            }
            SleepMs(PendingPollMs);
            continue;
        }
        deadline.Restart();
        uint32 wanted = static_cast<uint32>(length - received);
        int32 count = static_cast<int32>(waiting < wanted ? waiting : wanted);
        int32 result = SocketReceive(handle, bytes + received, count);
        if (result < 0) {
            if (SocketLastError() == SocketTryAgain) {
                continue;
            }
            lastError = ReceiveFailed;
            return false;
        }
        received += result;
    }
    return true;
}

void TcpSocket::Shutdown()
{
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
