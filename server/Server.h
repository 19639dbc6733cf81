#ifndef VTS_SERVER_SERVER_H
#define VTS_SERVER_SERVER_H

#include "net/TcpSocket.h"
#include "platform/AtomicFlag.h"
#include "platform/Types.h"
#include "rfb/ClientOwner.h"
#include "rfb/Rect.h"
#include "server/CriticalSection.h"
#include "server/ReverseConnector.h"
#include "server/WorkerThread.h"

class ClientConnection;
class ClientRegistry;
class ClipboardWatcher;
class ScreenGrabber;
struct ServerOptions;

// Turns a reported rectangle whose right and bottom are inclusive into an exclusive one clipped
// to a width x height screen. False when nothing of it lies on the screen. Computed in 64 bits:
// the values come from other processes.
bool ClipChangedRect(int32 left, int32 top, int32 right, int32 bottom, int32 width,
                     int32 height, Rect* out);

// The server: owns the screen grabber and the registry of admitted connections, and is itself
// the listener thread (Run, in Listener.cpp), which accepts, handshakes and admits viewers.
//
// The entry function constructs it, calls Start, and at the end RequestStop and
// Wait(WaitForever) before destroying it. The user-interface thread calls the operations that
// act on every connection; each walks the registry under its lock, in admission order.
// Connection threads call RemoveClient when their message loop has ended.
class Server : public WorkerThread, public ClientOwner, public OutgoingAdmission {
public:
    // Main thread. Creates the listener thread suspended, then the grabber, and starts the
    // clipboard watcher. The options record is not owned and must outlive the server.
    explicit Server(ServerOptions* options);
    // Main thread, after the listener thread has ended. Stops the clipboard watcher, then waits
    // up to ShutdownWaitMs for the connection threads to remove themselves; connections still
    // running after that keep the registry, the grabber and the watcher alive until the last
    // of them has ended.
    virtual ~Server();

    // Listener thread: the accept-and-admit loop; returns 0.
    virtual uint32 Run();

    // Any thread: asks the listener loop to end; it notices within about a second, or when
    // the handshake in progress has ended.
    void RequestStop();

    // Listener thread (any thread may ask): the number of registered connections has reached
    // maxConnections.
    bool IsFull();

    // Listener thread: admission of a handshaken connection, which the caller gives up.
    // Registers it and starts its thread, unless the server is full without dropOldest (then
    // the connection is destroyed). With dropOldest the oldest connection is told to stop.
    // True when admitted.
    bool AdmitClient(ClientConnection* connection);

    // User-interface thread (any thread may call them).
    void AnnounceClientState();
    // right and bottom inclusive; clipped to the screen, then reported to every connection.
    void AddChangedRect(int32 left, int32 top, int32 right, int32 bottom);
    // Also changes the option, so that later connections start with it.
    void SetIgnoreInput(bool ignore);
    // Tells every connection to stop; each leaves the registry when its thread ends.
    void StopAllClients();
    // Tells the oldest connection, whose address FirstClientAddress shows, to stop.
    void DropOldestClient();
    // The system palette changed: the grabber follows it and every viewer gets the new colours.
    void MarkColourMapChanged();
    void UseReportedChanges();
    void UseFullScreenPolling();
    // The oldest connection's peer address; empty text when none is registered.
    AddressText FirstClientAddress();

    // Any thread: calls a listening viewer (or a repeater) on a thread of its own, once, or
    // with keepTrying again whenever that connection ends, until the server stops. False when
    // no connector could be started (too many at once, or out of resources).
    bool CallViewer(const ViewerAddress& address, bool keepTrying);
    // A connector's thread: greets, handshakes and admits an outgoing connection.
    virtual void AdmitOutgoing(ByteStream* stream);

    // Any thread: waits until no connection is registered; false when timeoutMs passed first.
    bool WaitForClients(uint32 timeoutMs);

    // A connection's thread, holding no lock: deregisters and destroys the connection (if it is
    // registered) and broadcasts "no viewer" when the registry has become empty. Connections
    // are created with the registry as their owner, which outlives the server; this is the same
    // operation for callers that hold the server.
    virtual void RemoveClient(ClientConnection* connection);

    // What a connection is created with: the shared grabber and the owner it hands itself back
    // to, which outlives the server while connection threads run.
    ScreenGrabber* Grabber() const { return grabber; }
    ClientOwner* ConnectionOwner() const;

    static const uint32 ShutdownWaitMs = 3000;
    static const uint32 MaxConnectors = 8;

private:
    Server(const Server&);
    Server& operator=(const Server&);

    // Listener: a connection object for an accepted socket, with its buffer and the
    // per-connection options; null (socket closed) when it cannot serve.
    ClientConnection* CreateConnection(ByteStream* stream);
    // Asks every connector to stop and waits for them up to timeoutMs; frees those that ended.
    void StopConnectors(uint32 timeoutMs);
    uint32 MaxConnections() const;

    ServerOptions* options;
    AtomicFlag stopRequested;
    ScreenGrabber* grabber;
    ClientRegistry* registry;  // holds the connections and the list lock
    CriticalSection connectorLock;  // guards connectors
    ReverseConnector* connectors[MaxConnectors];
    ClipboardWatcher* clipboard;  // runs from construction until the destructor
};

#endif
