// The listener thread: the Server's own thread, which accepts viewers one at a time, runs
// their handshakes and admits them.
#include "server/Server.h"

#include <new>

#include "app/ServerOptions.h"
#include "net/ListeningPort.h"
#include "net/TcpSocket.h"
#include "platform/Clock.h"
#include "platform/DebugLog.h"
#include "rfb/ClientConnection.h"
#include "screen/ScreenGrabber.h"
#include "server/ClientRegistry.h"

namespace {

const uint32 HoldOffMs = 50;

}  // namespace

uint32 Server::Run()
{
    if (options->callViewer) {
        CallViewer(options->viewer, true);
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
            TcpSocket* socket = listening.Accept();
            if (socket == 0) {
                continue;
            }
            ClientConnection* connection = CreateConnection(socket);
            if (connection == 0) {
                continue;
            }
            if (!connection->Handshake(options->rfbProtocol)) {
                delete connection;
                continue;
            }
            if (!AdmitClient(connection)) {
                DebugLog(LogRefused, "server full, connection refused\n");
            }
        }
    }
    StopAllClients();
    return 0;
}

ClientConnection* Server::CreateConnection(ByteStream* socket)
{
    // Without a screen bitmap no connection could be served: refuse before the handshake.
    if (registry == 0 || grabber == 0 || !grabber->HasBitmap()) {
        DebugLog(LogFailure, "no screen to serve, connection refused\n");
        delete socket;
        return 0;
    }
    ClientConnection* connection =
        new (std::nothrow) ClientConnection(socket, grabber, ConnectionOwner());
    if (connection == 0) {
        delete socket;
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
    return connection;
}
