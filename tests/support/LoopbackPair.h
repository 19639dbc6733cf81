#ifndef VTS_TESTS_SUPPORT_LOOPBACKPAIR_H
#define VTS_TESTS_SUPPORT_LOOPBACKPAIR_H

// Two connected TcpSockets over 127.0.0.1, for tests that drive the socket layer or a
// connection from both ends. Starts the platform's socket library on first use.
#include <memory>

#include "net/TcpSocket.h"

namespace testsupport {

// Starts the socket library once per process; later calls do nothing.
void EnsureSocketLibrary();

struct LoopbackPair {
    std::unique_ptr<TcpSocket> server;  // accepted by a listener, as the listener thread gets it
    std::unique_ptr<TcpSocket> client;  // the connecting end
};

// Both ends, or both null when the connection could not be made.
LoopbackPair MakeLoopbackPair();

}  // namespace testsupport

#endif
