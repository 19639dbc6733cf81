// The listener thread: the Server's own thread, which accepts viewers and hands each to
// ServeStream; the handshakes and admissions run on the connections' own threads.
#include "server/Server.h"

#include <new>

#include "server/ServerOptions.h"
#include "net/ListeningPort.h"
#include "net/TcpSocket.h"
#include "platform/Clock.h"
#include "platform/DebugLog.h"
#include "rfb/ClientConnection.h"
#include "screen/ScreenGrabber.h"
#include "server/ClientRegistry.h"
#include "server/ClipboardWatcher.h"
#include "server/WebSocketListener.h"

namespace {

const uint32 HoldOffMs = 50;

}  // namespace

uint32 Server::Run()
{
    if (options->callViewer) {
        CallViewer(options->viewer, true);
    }
    // Browsers come in through their own accept loop and reach the same admission.
    WebSocketListener* webSocket = 0;
    if (options->webSocketPort != 0) {
        webSocket = new (std::nothrow) WebSocketListener(this, options);
        if (webSocket != 0) {
            webSocket->Start();
        }
    }
    TcpSocket listening;
    if (listening.Listen(ListeningPort())) {
        while (!stopRequested.Get()) {
            // While full, viewers wait in the listening socket's backlog rather than being
            // handshaken only to be turned away.
            if (IsFull() && options->holdOffWhenFull && !options->dropOldest) {
                SleepMs(HoldOffMs);
                continue;
            }
            // Likewise while every handshake slot is taken: a burst of viewers waits in the
            // backlog for the moment it takes the ones before to finish their handshakes.
            if (!WaitForHandshakeSlot(HoldOffMs)) {
                continue;
            }
            TcpSocket* socket =
                SocketWaitReadable(listening.Handle(), 1000) > 0 ? listening.Accept() : 0;
            if (socket == 0) {
                continue;
            }
            socket->SetSendStallLimitMs(sendStallLimitMs);
            ServeStream(socket);
        }
    }
    if (webSocket != 0) {
        webSocket->RequestStop();
        webSocket->Wait(WaitForever);
        delete webSocket;
    }
    StopAllClients();
    return 0;
}

ClientConnection* Server::CreateConnection(ByteStream* stream)
{
    // Without a screen bitmap no connection could be served: refuse before the handshake.
    if (registry == 0 || watcher == 0 || !grabber->HasBitmap()) {
        DebugLog(LogFailure, "no screen to serve, connection refused\n");
        delete stream;
        return 0;
    }
    ClientConnection* connection =
        new (std::nothrow) ClientConnection(stream, watcher, ConnectionOwner());
    if (connection == 0) {
        DebugLog(LogFailure, "out of memory, connection refused\n");
        delete stream;
        return 0;
    }
    // A connection without a thread could never end and remove itself; one without a buffer
    // could send nothing.
    if (connection->ThreadId() == 0 || !connection->CreateBuffer()) {
        DebugLog(LogFailure, "cannot set up connection, refused\n");
        delete connection;
        return 0;
    }
    connection->SetIgnoreInput(options->ignoreInput.Get());
    connection->SetIgnoreKeyboard(options->ignoreKeyboard.Get());
    connection->SetClipboard(clipboard);
    connection->disconnectSeconds = options->disconnectSeconds;
    connection->authThrottle = &authThrottle;
    connection->AllowZrle(options->zrleEnabled);
    return connection;
}
