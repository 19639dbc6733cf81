#ifndef VTS_NET_OUTGOINGCONNECTION_H
#define VTS_NET_OUTGOINGCONNECTION_H

#include "net/NameLookup.h"
#include "net/ViewerAddress.h"
#include "platform/AtomicFlag.h"
#include "platform/Types.h"

class TcpSocket;

// Why ConnectToViewer gave nothing, as log text.
enum OutgoingFailure {
    OutgoingNoFailure,
    OutgoingUnresolved,
    OutgoingRefused,
    OutgoingTimedOut,
    OutgoingStopped,
    OutgoingNoResources
};
const char* OutgoingFailureText(OutgoingFailure failure);

// How long ConnectToViewer waits for a host name to be resolved before it gives up on it.
const uint32 NameLookupDeadlineMs = 10000;

// Resolves (with resolver, waiting at most lookupDeadlineMs: a lookup that takes longer is
// left to itself and counts as unresolved) and connects, giving up on the connect after
// timeoutMs. Either ends soon after *stop is set (checked every StopCheckMs). The caller owns
// the socket returned; null with *failure set otherwise.
TcpSocket* ConnectToViewer(const ViewerAddress& address, uint32 timeoutMs,
                           const AtomicFlag* stop, OutgoingFailure* failure,
                           NameResolver resolver = SocketResolveIPv4,
                           uint32 lookupDeadlineMs = NameLookupDeadlineMs);

const int32 StopCheckMs = 100;

#endif
