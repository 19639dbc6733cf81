#ifndef VTS_SERVER_WEBSOCKETLISTENER_H
#define VTS_SERVER_WEBSOCKETLISTENER_H

#include "platform/AtomicFlag.h"
#include "platform/Types.h"
#include "platform/WorkerThread.h"

class Server;
struct ServerOptions;

// The second way in for viewers, with -w: a thread that accepts on the WebSocket port and
// hands each accepted socket, wrapped in a WebSocketStream, to Server::ServeStream. The
// upgrade and the RFB handshake run later on the connection's own thread, so a slow browser
// holds up nobody, and admission is the same as on the RFB port.
//
// The listener thread creates it, calls Start, and at its own end RequestStop, Wait and
// delete; server and options outlive it.
class WebSocketListener : public WorkerThread {
public:
    WebSocketListener(Server* server, const ServerOptions* options);

    // The accept loop; returns 0. Ends at once when the port cannot be opened (logged).
    virtual uint32 Run();

    // Any thread: the loop ends within about a second.
    void RequestStop();

private:
    WebSocketListener(const WebSocketListener&);
    WebSocketListener& operator=(const WebSocketListener&);

    Server* server;
    const ServerOptions* options;
    AtomicFlag stopRequested;
};

#endif
