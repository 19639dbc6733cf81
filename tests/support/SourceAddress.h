#ifndef VTS_TESTS_SUPPORT_SOURCEADDRESS_H
#define VTS_TESTS_SUPPORT_SOURCEADDRESS_H

// Peers from many addresses on one machine: every 127.x.y.z address is the machine itself, so
// a test socket bound to 127.0.0.N before it connects is a peer from its own address.
#include <cstdint>

#include "platform/Socket.h"

namespace testsupport {

// 127.0.(index / 250).(index % 250 + 2): distinct for index 0 to 62,499, never 127.0.0.1.
uint32_t LoopbackSource(int index);
// Binds an unconnected socket to that address (any port); false when the platform refused.
bool BindSource(SocketHandle socket, uint32_t address);
// SO_RCVBUF, before the socket connects: a viewer that takes little before the server has to
// keep what it sends.
bool SetReceiveBuffer(SocketHandle socket, int bytes);

}  // namespace testsupport

#endif
