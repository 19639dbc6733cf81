#include "support/LoopbackPair.h"

#include "platform/Socket.h"

namespace testsupport {

void EnsureSocketLibrary()
{
    static const bool started = SocketLibraryStart();
    (void)started;
}

LoopbackPair MakeLoopbackPair()
{
    EnsureSocketLibrary();
    LoopbackPair pair;
    TcpSocket listener;
    if (!listener.Listen(0)) {
        return pair;
    }
    SocketHandle connecting = SocketCreateStream();
    if (connecting == SocketNone) {
        return pair;
    }
    // A blocking connect completes against the backlog before anything accepts.
    if (!SocketConnect(connecting, 0x7F000001u, static_cast<uint16>(listener.LocalPort()))) {
        SocketClose(connecting);
        return pair;
    }
    pair.client.reset(new TcpSocket(connecting));
    pair.server.reset(listener.Accept());
    if (!pair.server) {
        pair.client.reset();
    }
    return pair;
}

}  // namespace testsupport
