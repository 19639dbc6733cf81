#include "support/SocketProbe.h"

#include "support/BlockingReads.h"

namespace testsupport {

namespace {

// A read from a closed peer fails with ReceiveFailed at once; silence is TimedOut after this
// long.
const int32 ProbeMs = 100;

}  // namespace

bool PeerClosedWithin(TcpSocket* socket, std::chrono::milliseconds budget)
{
    auto end = std::chrono::steady_clock::now() + budget;
    unsigned char byte;
    do {
        int32 error = NoError;
        if (!BlockingReceive(socket, &byte, 1, ProbeMs, false, &error) && error == ReceiveFailed) {
            return true;
        }
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

bool PeerSilentFor(TcpSocket* socket, std::chrono::milliseconds period)
{
    auto end = std::chrono::steady_clock::now() + period;
    unsigned char byte;
    do {
        int32 error = NoError;
        if (BlockingReceive(socket, &byte, 1, ProbeMs, false, &error) || error != TimedOut) {
            return false;
        }
    } while (std::chrono::steady_clock::now() < end);
    return true;
}

}  // namespace testsupport
