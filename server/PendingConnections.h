#ifndef VTS_SERVER_PENDINGCONNECTIONS_H
#define VTS_SERVER_PENDINGCONNECTIONS_H

#include "net/TcpSocket.h"
#include "platform/AtomicFlag.h"
#include "platform/CriticalSection.h"
#include "platform/Socket.h"
#include "platform/Types.h"
#include "platform/WorkerThread.h"
#include "server/PendingPlaces.h"
#include "server/ReverseConnector.h"

class AccessQuestions;
class AuthThrottle;
class ByteStream;
class GuessPacer;
class TlsLayer;
class ChangeWatcher;
class ClientRegistry;
class ClipboardSink;
class TlsLayer;
struct ServerOptions;
class CursorSource;

// What the pending table works with; every pointer must outlive its thread.
struct PendingSetup {
    PendingSetup()
        : options(0), registry(0), watcher(0), clipboard(0), throttle(0), pacer(0), questions(0),
          tls(0), rfbPort(-1), webSocketPort(0), webRoot(0),
          sendStallLimitMs(TcpSocket::SendStallLimitMs), desktopName(0), cursor(0)
    {
    }

    ServerOptions* options;    // the per-connection options, read at each admission
    ClientRegistry* registry;  // where admitted connections go
    ChangeWatcher* watcher;    // with its grabber; null: nothing can be served
    ClipboardSink* clipboard;  // for admitted connections; may be null
    AuthThrottle* throttle;    // every handshake's password attempts; may be null
    GuessPacer* pacer;         // the pace of wrong answers over all addresses; may be null
    AccessQuestions* questions; // where -q asks the local user; null: nobody is asked
    TlsLayer* tls;             // null: no TLS
    int32 rfbPort;             // the RFB port to listen on (0: any free one); -1: none
    int32 webSocketPort;       // the WebSocket port (0: none)
    const wchar_t* webRoot;    // the folder served to plain HTTP requests there; null: none
    uint32 sendStallLimitMs;   // for admitted connections
    const char* desktopName;   // what ServerInit names; null: the fixed name
    CursorSource* cursor;      // the pointer shape for admitted connections; may be null
};

// Every connection from the moment it is accepted (or dialled out) until it is admitted, on one
// thread: the ways in, the handshakes and the admission.
//
// The thread waits on every socket at once (the listening ports, each pending connection
// whose next step needs bytes, and a waker), and never on one peer: streams are read without
// waiting and fed to each connection's ServerHandshake; sends during the handshake may not
// wait either (a peer that cannot take a few dozen bytes is dropped). A pending connection
// costs its socket, its stream's buffers and its handshake: no thread and nothing
// screen-sized, which admission allocates. Each step has a deadline for its whole message
// (a WebSocket upgrade's too); a held-off viewer (full, with hold-off) waits ungreeted.
// A plain HTTP request on the WebSocket port (with a web folder) is answered in the same
// place as an upgrade, in pieces as its socket takes them, within the upgrade's deadline.
//
// Places: at most MaxPending at once, at most MaxPerAddress from one address; a newcomer
// displaces rather than being refused (PendingPlaces says who goes). A reverse call reserves
// its place before it dials and gives it back when it fails.
//
// Admission runs in the order handshakes completed, by the registry's rules; an admitted
// connection gets its client buffer, ServerInit and its own thread. A refused one (full
// without hold-off) still gets ServerInit and is then closed.
class PendingConnections : public WorkerThread, public OutgoingAdmission {
public:
    static const uint32 MaxPending = 256;
    static const uint32 MaxPerAddress = 8;
    // The whole WebSocket upgrade request (after the TLS handshake for wss://) must arrive
    // within this.
    static const uint32 UpgradeLimitMs = 5000;

    explicit PendingConnections(const PendingSetup& setup);
    // After the thread has ended (or was never started): closes whatever is still pending.
    virtual ~PendingConnections();

    // Before Start: opens the listening ports (logged). False when the RFB port, if one is
    // asked for, cannot be opened; a WebSocket port that cannot be opened is only logged.
    bool OpenPorts();
    // The ports listened on, as bound; 0 when not listening.
    int32 RfbPort() const { return rfbPortBound; }
    int32 WebSocketPort() const { return webSocketPortBound; }

    virtual uint32 Run();
    // Any thread: the thread ends at once (it never waits on a peer); later hand-overs are
    // refused and destroyed.
    void RequestStop();

    // OutgoingAdmission, any thread.
    virtual bool ReservePlace();
    virtual void ReleasePlace();
    virtual void AdmitOutgoing(ByteStream* stream);
    // Any thread: a connected stream from another way in, with a place reserved for it
    // here; false (the stream destroyed) once stopping.
    bool Serve(ByteStream* stream);

    // Any thread: connections pending now (accepted, not yet admitted).
    uint32 PendingCount();
    // Any thread: counts since construction, for tests and the stress figures: connections
    // placed, admitted (registered and started), and closed before admission (refused,
    // failed, timed out, displaced; those refused before they got a place included).
    struct Totals {
        uint32 placed;
        uint32 admitted;
        uint32 closed;
    };
    Totals CurrentTotals();

private:
    PendingConnections(const PendingConnections&);
    PendingConnections& operator=(const PendingConnections&);

    struct Entry;
    enum { MaxIncoming = 16, AcceptsPerWake = 32 };

    void TakeIncoming();
    void Accept(TcpSocket* listening, bool webSocket);
    // The WebSocket stack over an accepted socket, TLS under it as the options say; null
    // (socket destroyed, logged) when it cannot be made.
    ByteStream* WebSocketOver(TcpSocket* socket);
    // Gives stream a place (displacing another when the rules say so) and greets it when it
    // is ready.
    // transportEncrypted: the stream is TLS already (wss://), so VeNCrypt is not offered.
    void Place(ByteStream* stream, bool reserved, bool transportEncrypted = false);
    void Close(Entry* entry, const char* why);
    // One more admitted, or closed before admission.
    void Count(bool admitted);
    void Drive(Entry* entry, uint32 now);
    void Greet(Entry* entry, uint32 now);
    void Touch(Entry* entry, uint32 now);
    // After the handshake moved on: TLS put under it, or its completion noted. False when the
    // entry was closed.
    bool AfterStep(Entry* entry, uint32 now);
    // Greets, expires and admits what is due; the milliseconds until the next deadline
    // (-1: none).
    int32 Advance(uint32 now);
    void AdmitCompleted();
    void Admit(Entry* entry);
    void Refuse(Entry* entry);
    uint32 Snapshot(Entry** out);

    PendingSetup setup;
    // Open from OpenPorts until the thread ends, when nobody may connect any more.
    TcpSocket* rfbListening;
    TcpSocket* webSocketListening;
    int32 rfbPortBound;
    int32 webSocketPortBound;
    SocketHandle waker;
    AtomicFlag stopRequested;
    CriticalSection lock;  // guards places, incoming and stopping for other threads
    PendingPlaces places;
    ByteStream* incoming[MaxIncoming];
    uint32 incomingCount;
    bool stopping;
    uint32 nextTicket;
    Totals totals;  // guarded by lock
};

#endif
