#ifndef VTS_TESTS_SUPPORT_WIRELAYER_H
#define VTS_TESTS_SUPPORT_WIRELAYER_H

// A layer between RfbTestClient's bytes and its socket (TLS, for one): the client hands it the
// socket once connected and then sends and receives every byte through it. The socket stays
// the client's; Close drops what the layer holds for the connection. One thread.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/Socket.h"

namespace testsupport {

class WireLayer {
public:
    virtual ~WireLayer() = default;
    // Starts the layer over a connected socket; false when it cannot (the client then closes).
    virtual bool Open(SocketHandle socket) = 0;
    // All of the bytes, or false.
    virtual bool Send(const uint8_t* data, size_t length) = 0;
    // Appends what arrives within timeoutMs to into: bytes appended, 0 for none, -1 when the
    // connection is closed or failed.
    virtual int Receive(int timeoutMs, std::vector<uint8_t>* into) = 0;
    virtual void Close() = 0;
};

}  // namespace testsupport

#endif
