#ifndef VTS_TESTS_SUPPORT_SOCKETPROBE_H
#define VTS_TESTS_SUPPORT_SOCKETPROBE_H

// Looks at a connection from the viewer's end without knowing the protocol.
#include <chrono>

#include "net/TcpSocket.h"

namespace testsupport {

// True once the other end has closed the connection within budget. Bytes that arrive
// meanwhile are read and dropped.
bool PeerClosedWithin(TcpSocket* socket, std::chrono::milliseconds budget);

// True when for the whole period nothing arrives and the connection stays open.
bool PeerSilentFor(TcpSocket* socket, std::chrono::milliseconds period);

}  // namespace testsupport

#endif
