#include "server/WebSocketListener.h"

#include <new>

#include "server/ServerOptions.h"
#include "net/TcpSocket.h"
#include "net/WebSocketStream.h"
#include "platform/Clock.h"
#include "platform/DebugLog.h"
#include "server/Server.h"

namespace {

const uint32 HoldOffMs = 50;

}  // namespace

WebSocketListener::WebSocketListener(Server* server, const ServerOptions* options)
    : WorkerThread(0), server(server), options(options), stopRequested(false)
{
}

void WebSocketListener::RequestStop()
{
    stopRequested.Set(true);
}

uint32 WebSocketListener::Run()
{
    TcpSocket listening;
    if (!listening.Listen(options->webSocketPort)) {
        DebugLog(LogFailure, "cannot listen on websocket port %d\n",
                 static_cast<int>(options->webSocketPort));
        return 0;
    }
    DebugLog(LogInfo, "websocket port %d open\n", static_cast<int>(options->webSocketPort));
    // The RFB port's rule: while full, viewers wait unanswered. A browser accepted just as
    // the server filled up waits here, unanswered too, until a place frees up.
    TcpSocket* waiting = 0;
    while (!stopRequested.Get()) {
        if (waiting == 0) {
            // As on the RFB port: a burst of browsers waits in the backlog while every
            // handshake slot is taken.
            if (!server->WaitForHandshakeSlot(HoldOffMs)) {
                continue;
            }
            waiting = SocketWaitReadable(listening.Handle(), 1000) > 0 ? listening.Accept() : 0;
            if (waiting == 0) {
                continue;
            }
            waiting->SetSendStallLimitMs(server->SendStallLimit());
        }
        if (options->holdOffWhenFull && !options->dropOldest && server->IsFull()) {
            SleepMs(HoldOffMs);
            continue;
        }
        WebSocketStream* stream = new (std::nothrow) WebSocketStream(waiting);
        if (stream == 0) {
            delete waiting;
        } else {
            server->ServeStream(stream);
        }
        waiting = 0;
    }
    delete waiting;
    return 0;
}
