#include "net/OutgoingConnection.h"

#include "net/TcpSocket.h"
#include "platform/Clock.h"
#include "platform/Socket.h"

#include <new>

const char* OutgoingFailureText(OutgoingFailure failure)
{
    switch (failure) {
    case OutgoingNoFailure:
        return "connected";
    case OutgoingUnresolved:
        return "host name not resolved";
    case OutgoingRefused:
        return "connection failed";
    case OutgoingTimedOut:
        return "connection timed out";
    case OutgoingStopped:
        return "stopped";
    case OutgoingNoResources:
        return "no socket";
    }
    return "failed";
}

TcpSocket* ConnectToViewer(const ViewerAddress& address, uint32 timeoutMs,
                           const AtomicFlag* stop, OutgoingFailure* failure,
                           NameResolver resolver, uint32 lookupDeadlineMs)
{
    uint32 ip = 0;
    // A name server that does not answer must not hold the connector: past the deadline the
    // name counts as unresolved and the caller goes on to its next attempt.
    switch (LookUpName(address.host, lookupDeadlineMs, stop, &ip, resolver)) {
    case NameFound:
        break;
    case NameLookupStopped:
        *failure = OutgoingStopped;
        return 0;
    case NameLookupNoResources:
        *failure = OutgoingNoResources;
        return 0;
    case NameNotFound:
    case NameLookupTimedOut:
        *failure = OutgoingUnresolved;
        return 0;
    }
    SocketHandle handle = SocketCreateStream();
    if (handle == SocketNone) {
        *failure = OutgoingNoResources;
        return 0;
    }
    int32 state = SocketConnectStart(handle, ip, address.port);
    const uint32 start = TickCountMs();
    while (state == 0) {
        if (stop != 0 && stop->Get()) {
            SocketClose(handle);
            *failure = OutgoingStopped;
            return 0;
        }
        if (TickCountMs() - start >= timeoutMs) {
            SocketClose(handle);
            *failure = OutgoingTimedOut;
            return 0;
        }
        state = SocketConnectWait(handle, StopCheckMs);
    }
    // The socket sets its own options (no delay, keep-alive times, send buffer).
    if (state < 0) {
        SocketClose(handle);
        *failure = OutgoingRefused;
        return 0;
    }
    TcpSocket* socket = new (std::nothrow) TcpSocket(handle);
    if (socket == 0) {
        SocketClose(handle);
        *failure = OutgoingNoResources;
        return 0;
    }
    *failure = OutgoingNoFailure;
    return socket;
}
