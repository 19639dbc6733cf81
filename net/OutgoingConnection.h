#ifndef VTS_NET_OUTGOINGCONNECTION_H
#define VTS_NET_OUTGOINGCONNECTION_H

#include "platform/AtomicFlag.h"
#include "net/ViewerAddress.h"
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

// Resolves and connects. Gives up after timeoutMs, or soon after *stop is set (checked every
// StopCheckMs). The caller owns the socket returned; null with *failure set otherwise.
TcpSocket* ConnectToViewer(const ViewerAddress& address, uint32 timeoutMs,
                           const AtomicFlag* stop, OutgoingFailure* failure);

const int32 StopCheckMs = 100;

#endif
