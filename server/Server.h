#ifndef VTS_SERVER_SERVER_H
#define VTS_SERVER_SERVER_H

#include "auth/AuthThrottle.h"
#include "net/TcpSocket.h"
#include "platform/AtomicFlag.h"
#include "platform/Types.h"
#include "rfb/ClientOwner.h"
#include "geometry/Rect.h"
#include "platform/CriticalSection.h"
#include "server/ReverseConnector.h"
#include "platform/WorkerThread.h"

class ClientConnection;
class ChangeWatcher;
class ClientRegistry;
class ClipboardWatcher;
class ScreenGrabber;
struct ServerOptions;

// Turns a reported rectangle whose right and bottom are inclusive into an exclusive one clipped
// to a width x height screen. False when nothing of it lies on the screen. Computed in 64 bits:
// the values come from other processes.
bool ClipChangedRect(int32 left, int32 top, int32 right, int32 bottom, int32 width,
                     int32 height, Rect* out);

// The server: owns the screen grabber, the change watcher that looks at the screen for every
// connection (its thread runs from construction until the destructor stops it) and the
// registry of connections, and is itself the listener thread (Run, in Listener.cpp), which
// accepts viewers and hands each to ServeStream.
//
// Every way in (the listening port here; others may dial out or unwrap a framing) hands a
// connected stream to ServeStream. Each connection then handshakes on its own thread,
// concurrently with every other, and is admitted by the listener's rules in the order the
// handshakes complete (ClientRegistry). The connection threads never touch the Server: what
// they need after it has gone lives in the registry, which outlives it.
//
// The entry function constructs it, calls Start, and at the end RequestStop,
// Wait(WaitForever) and EndConnections before destroying it. The user-interface thread calls
// the operations that act on every connection; each walks the registry under its lock, in
// admission order.
class Server : public WorkerThread, public ClientOwner, public OutgoingAdmission {
public:
    // Connections that may be in their handshake at once; one more is refused at once.
    static const uint32 MaxHandshakes = 16;
    // Shutdown waits this long in all for the connection threads, counted from RequestStop.
    static const uint32 ShutdownWaitMs = 3000;

    // Main thread. Creates the listener thread suspended, then the grabber, and starts the
    // clipboard watcher. The options record is not owned and must outlive the server.
    explicit Server(ServerOptions* options);
    // Main thread, after the listener thread has ended. Stops the clipboard watcher and runs
    // EndConnections unless the entry function did; connections still running after its wait
    // keep the registry, the grabber and the watcher for good (see ClientRegistry).
    virtual ~Server();

    // Listener thread: the accept loop; returns 0.
    virtual uint32 Run();

    // Any thread: asks the listener loop to end; it notices within about a second. Stops
    // every connection at once, and from now on ServeStream refuses.
    void RequestStop();

    // Any thread, while the server exists (not once its destructor has begun): takes ownership
    // of a connected stream, from the listener, a connection dialled out or a framing over an
    // accepted socket. The connection's own thread opens the stream, handshakes and is
    // admitted by the listener's rules. False when it cannot be served (after RequestStop,
    // without a screen or memory, or with MaxHandshakes already in their handshake): the
    // stream is destroyed and the refusal logged.
    bool ServeStream(ByteStream* stream);

    // Any thread: true once fewer than MaxHandshakes connections are in their handshake, so
    // that ServeStream would take one more; false when timeoutMs passed first or a stop was
    // requested. A way in waits here rather than accept what it would have to refuse.
    bool WaitForHandshakeSlot(uint32 timeoutMs);

    // Listener thread (any thread may ask): the number of admitted connections has reached
    // maxConnections.
    bool IsFull();

    // For a connection whose creator ran its handshake (thread suspended, not served from the
    // start), which the caller gives up: registers it and starts its thread, unless the server
    // is full without dropOldest (then the connection is destroyed). With dropOldest the
    // oldest connection is told to stop. True when admitted.
    bool AdmitClient(ClientConnection* connection);

    // User-interface thread (any thread may call them).
    void AnnounceClientState();
    // right and bottom inclusive; clipped to the screen, then reported to every connection.
    void AddChangedRect(int32 left, int32 top, int32 right, int32 bottom);
    // Also changes the option, so that later connections start with it.
    void SetIgnoreInput(bool ignore);
    // Stops every connection, admitted or in its handshake, and shuts its stream down; each
    // leaves the registry when its thread ends, within about a second.
    void StopAllClients();
    // Stops the oldest connection, whose address FirstClientAddress shows, likewise.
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
    // A connector's thread: hands an outgoing connection to ServeStream.
    virtual void AdmitOutgoing(ByteStream* stream);

    // Any thread: waits until no connection is left, admitted or in its handshake; false
    // when timeoutMs passed first.
    bool WaitForClients(uint32 timeoutMs);

    // Main thread, after the listener thread has ended: refuses further streams, stops every
    // connection and waits for them, the one wait of the shutdown, bounded by ShutdownWaitMs
    // from RequestStop (from this call when no stop was requested). True when every
    // connection thread has ended; false: some still run, and what they use must stay (the
    // socket library, the clock's library). Later calls return the first answer.
    bool EndConnections();

    // A connection's thread, holding no lock: deregisters and destroys the connection (if it is
    // registered) and broadcasts "no viewer" when the registry has become empty. Connections
    // are created with the registry as their owner, which outlives the server; this is the same
    // operation for callers that hold the server.
    virtual void RemoveClient(ClientConnection* connection);

    // What a connection is created with: the shared grabber and the owner it hands itself back
    // to, which outlives the server while connection threads run.
    ScreenGrabber* Grabber() const { return grabber; }
    // Looks at the screen once for every connection; null when the grabber is missing.
    ChangeWatcher* Watcher() const { return watcher; }
    ClientOwner* ConnectionOwner() const;

    static const uint32 MaxConnectors = 8;

    // Before Start: the send stall limit of accepted sockets (TcpSocket::SendStallLimitMs
    // unless set), so that tests need not wait the product's limit.
    void SetSendStallLimitMs(uint32 limitMs) { sendStallLimitMs = limitMs; }
    // Any thread: that limit, for every way in that accepts sockets.
    uint32 SendStallLimit() const { return sendStallLimitMs; }

private:
    Server(const Server&);
    Server& operator=(const Server&);

    // A connection object for a stream, with its buffer and the per-connection options;
    // null (stream destroyed) when it cannot serve.
    ClientConnection* CreateConnection(ByteStream* stream);
    // Asks every connector to stop and waits for them up to timeoutMs; frees those that ended.
    // False when one outlived the wait.
    bool StopConnectors(uint32 timeoutMs);
    uint32 MaxConnections() const;
    void UpdateRules();

    ServerOptions* options;
    AtomicFlag stopRequested;
    uint32 stopRequestedAt;  // MillisecondClock, written before stopRequested is set
    ScreenGrabber* grabber;
    ChangeWatcher* watcher;
    ClientRegistry* registry;  // holds the connections and the list lock
    CriticalSection connectorLock;  // guards connectors
    ReverseConnector* connectors[MaxConnectors];
    uint32 sendStallLimitMs;
    bool connectionsEnded;
    bool endedOnce;
    ClipboardWatcher* clipboard;  // runs from construction until the destructor
    AuthThrottle authThrottle;  // every handshake's password attempts
};

#endif
