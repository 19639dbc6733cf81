#ifndef VTS_SERVER_SERVER_H
#define VTS_SERVER_SERVER_H

#include "net/ByteStream.h"
#include "net/NameLookup.h"
#include "net/TlsCredentials.h"
#include "net/ViewerAddress.h"
#include "platform/AtomicFlag.h"
#include "platform/CriticalSection.h"
#include "platform/Types.h"
#include "geometry/Rect.h"
#include "server/ServerOptions.h"

class AccessQuestions;
class AuthThrottle;
class GuessPacer;
class ByteStream;
class ChangeWatcher;
class CursorSource;
class ClientRegistry;
class ClipboardWatcher;
class PendingConnections;
class ReverseConnector;
class BearSslLayer;
class TlsCredentials;
class ScreenGrabber;
struct ServerOptions;

// Turns a reported rectangle whose right and bottom are inclusive into an exclusive one clipped
// to a width x height screen. False when nothing of it lies on the screen. Computed in 64 bits:
// the values come from other processes.
bool ClipChangedRect(int32 left, int32 top, int32 right, int32 bottom, int32 width,
                     int32 height, Rect* out);

// The server: owns what every connection shares (the screen grabber, the change watcher that
// looks at the screen for all of them, the clipboard watcher, the password throttle and the
// registry of admitted connections), the pending table with its thread (the ways in, the
// handshakes, the admission) and the reverse connectors.
//
// The run, start to end, is RunServer's (server/RunServer.h): construct, Start, the user
// interface's loop, RequestStop, Shutdown (the one bounded wait), destroy. The user-interface
// thread calls the operations that act on every connection; each walks the registry under
// its lock, in admission order.
class Server {
public:
    // Shutdown waits this long in all for the threads, counted from RequestStop.
    static const uint32 ShutdownWaitMs = 3000;
    // A look at the screen under way when the shutdown begins may take this much longer.
    static const uint32 CaptureAllowanceMs = 1000;
    static const uint32 MaxConnectors = 8;

    // Main thread. Creates the grabber and the change watcher and starts the clipboard
    // watcher. The options record is not owned and must outlive the server.
    explicit Server(ServerOptions* options);
    // Main thread. Runs Shutdown unless it ran; destroys what every thread that used it has
    // finished with, and keeps for good what a thread that did not end may still use.
    ~Server();

    // Main thread, once: opens the ports (the RFB port VTS_PORT names, unless rfbPort is
    // given: 0 picks a free one, -1 none) and starts the pending table's thread; calls the
    // viewer of -c. False when the RFB port could not be opened (logged); the server still
    // runs, for other ways in.
    bool Start(int32 rfbPort = -2);
    // The ports as bound; 0 when not listening.
    int32 RfbPort() const;
    int32 WebSocketPort() const;
    // The SHA-256 fingerprint of the certificate served with TLS; empty text without TLS
    // (or when no certificate could be had, which Start logged).
    CertificateFingerprint TlsFingerprint() const;

    // Any thread: stops every connection, the pending table and the connectors at once;
    // from now on ServeStream refuses.
    void RequestStop();
    // Main thread, after RequestStop (or it is requested now): the one wait of the shutdown,
    // bounded by ShutdownWaitMs from RequestStop plus CaptureAllowanceMs for a look under way.
    // True when every thread has ended; false: some still run, and what they use stays (the
    // socket library, the clock's library, the shared objects). Later calls return the first
    // answer.
    bool Shutdown();

    // Any thread, while the server exists: takes ownership of a connected stream from a way in
    // other than the ports; it handshakes in the pending table and is admitted by the rules.
    // False (stream destroyed, refusal logged) once stopping.
    bool ServeStream(ByteStream* stream);

    // User-interface thread (any thread may call them).
    void AnnounceClientState();
    // right and bottom inclusive; clipped to the screen, then reported to every connection.
    void AddChangedRect(int32 left, int32 top, int32 right, int32 bottom);
    // Also changes the option, so that later connections start with it.
    void SetIgnoreInput(bool ignore);
    // Stops every admitted connection; each leaves the registry when its thread ends.
    void StopAllClients();
    // Stops the oldest connection not already told to stop, whose address FirstClientAddress
    // shows.
    void DropOldestClient();
    // The system palette changed: the grabber follows it and every viewer gets the new colours.
    void MarkColourMapChanged();
    void UseReportedChanges();
    void UseFullScreenPolling();
    // The display's resolution or orientation may have changed: the watcher looks at once,
    // and where the size did change every viewer follows it (or is closed).
    void ScreenSizeMayHaveChanged();
    // The oldest connection's peer address; empty text when none is registered.
    AddressText FirstClientAddress();
    // Admitted connections now.
    uint32 ClientCount();
    // Connections accepted and not yet admitted.
    uint32 PendingCount();

    // Any thread: calls a listening viewer (or a repeater) on a thread of its own, once, or
    // with keepTrying again whenever that connection ends, until the server stops. False when
    // no connector could be started (too many at once, or out of resources).
    bool CallViewer(const ViewerAddress& address, bool keepTrying);

    // Any thread: waits until no admitted connection is left; false when timeoutMs passed.
    bool WaitForClients(uint32 timeoutMs);

    ScreenGrabber* Grabber() const { return grabber; }
    // The questions to the local user about authenticated viewers (-q), which the user
    // interface shows and answers; null without -q.
    AccessQuestions* Questions() const { return questions; }
    // The pace of wrong answers over all addresses (its count of judged failures).
    GuessPacer* Pacer() const { return pacer; }
    // Looks at the screen once for every connection; null when the grabber is missing.
    ChangeWatcher* Watcher() const { return watcher; }

    // Before Start: the send stall limit of admitted connections (TcpSocket::SendStallLimitMs
    // unless set), so that tests need not wait the product's limit.
    void SetSendStallLimitMs(uint32 limitMs) { sendStallLimitMs = limitMs; }
    // Before Start: how reverse calls resolve host names (SocketResolveIPv4 unless set).
    void SetNameResolver(NameResolver useResolver) { resolver = useResolver; }

private:
    Server(const Server&);
    Server& operator=(const Server&);

    // Asks every connector to stop and waits for them until deadline (a MillisecondClock
    // value); frees those that ended. False when one outlived the wait.
    bool StopConnectors(uint32 boundMs);
    uint32 RemainingMs(uint32 boundMs) const;
    // The certificate and key for -tls (the device's own made at the first start); logs and
    // leaves the layer null when none can be had.
    void PrepareTls();

    ServerOptions* options;
    AtomicFlag stopRequested;
    uint32 stopRequestedAt;  // MillisecondClock, written before stopRequested is set
    ScreenGrabber* grabber;
    ChangeWatcher* watcher;
    // The pointer shape the connections send; kept with the watcher.
    CursorSource* cursor;
    // What ServerInit names, chosen when the server starts.
    char desktopName[DesktopNameMax + 1];
    ClientRegistry* registry;
    ClipboardWatcher* clipboard;
    AuthThrottle* throttle;
    GuessPacer* pacer;
    AccessQuestions* questions;
    PendingConnections* pending;
    bool pendingStarted;
    // With -tls: the served identity and the sessions' layer, made by Start.
    TlsCredentials* tlsCredentials;
    BearSslLayer* tlsLayer;
    CriticalSection connectorLock;  // guards connectors
    ReverseConnector* connectors[MaxConnectors];
    uint32 sendStallLimitMs;
    NameResolver resolver;
    bool shutDown;
    bool allEnded;
    // What Shutdown found still running, and what therefore stays.
    bool keepPending;
    bool keepClipboard;
    bool keepWatcher;
    bool keepShared;
};

#endif
