#include "support/SocketProbe.h"

namespace testsupport {

namespace {

// A closed peer leaves the socket readable with nothing waiting, which the socket layer
// reports as ReceiveFailed once this much time has passed; silence is TimedOut.
const int32 ProbeMs = 100;

}  // namespace

bool PeerClosedWithin(TcpSocket* socket, std::chrono::milliseconds budget)
{
    auto end = std::chrono::steady_clock::now() + budget;
    unsigned char byte;
    do {
        if (!socket->ReceiveExact(&byte, 1, ProbeMs) && socket->LastError() == ReceiveFailed) {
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
        if (socket->ReceiveExact(&byte, 1, ProbeMs) || socket->LastError() != TimedOut) {
            return false;
        }
    } while (std::chrono::steady_clock::now() < end);
    return true;
}

}  // namespace testsupport
