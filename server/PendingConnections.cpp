#include "server/PendingConnections.h"

#include <cstring>
#include <new>

#include "auth/AuthThrottle.h"
#include "net/TlsLayer.h"
#include "net/TlsOrPlainStream.h"
#include "net/WebSocketStream.h"
#include "platform/DebugLog.h"
#include "platform/MillisecondClock.h"
#include "rfb/ClientConnection.h"
#include "rfb/ServerHandshake.h"
#include "rfb/ServerInit.h"
#include "screen/ChangeWatcher.h"
#include "screen/ScreenGrabber.h"
#include "server/ClientRegistry.h"
#include "server/ServerOptions.h"

const uint32 PendingConnections::MaxPending;
const uint32 PendingConnections::MaxPerAddress;
const uint32 PendingConnections::UpgradeLimitMs;

namespace {

// Without a waker the thread still sees a stop or a hand-over at this pace.
const int32 NoWakerWaitMs = 50;
// A failing wait (which should not happen) is retried at this pace rather than in a spin.
const uint32 FailedWaitPauseMs = 20;
// How many reads one readiness of a pending socket gets: a handshake step needs at most one
// or two, and no peer may keep the thread for itself.
const int32 ReadsPerWake = 4;
// A stream sending a file of its own is come back to at this pace: its socket tells nobody
// when it has room again.
const int32 SendPieceWaitMs = 5;

}  // namespace

struct PendingConnections::Entry {
    enum State { Opening, HeldOff, Handshaking, Complete };

    Entry(ByteStream* stream, AuthThrottle* throttle, bool rfbProtocol,
          const HandshakeSecurity& security, uint32 now)
        : stream(stream), handshake(stream, throttle, rfbProtocol, security), state(Opening),
          since(now), ticket(0)
    {
        AuthThrottle::AddressFromText(stream->PeerAddressText().text, address);
    }
    ~Entry() { delete stream; }

    ByteStream* stream;
    ServerHandshake handshake;
    State state;
    uint32 since;   // when the stream was placed (the upgrade's deadline counts from it)
    uint32 ticket;  // the order in which handshakes completed, from 1
    char address[AuthThrottle::AddressSize];
};

PendingConnections::PendingConnections(const PendingSetup& setup)
    : WorkerThread(0), setup(setup), rfbListening(0), webSocketListening(0), rfbPortBound(0),
      webSocketPortBound(0), waker(SocketCreateWaker()), stopRequested(false),
      places(MaxPending, MaxPerAddress), incomingCount(0), stopping(false), nextTicket(0)
{
    totals.placed = 0;
    totals.admitted = 0;
    totals.closed = 0;
    for (uint32 i = 0; i < MaxIncoming; ++i) {
        incoming[i] = 0;
    }
    if (setup.registry != 0) {
        setup.registry->SetLeaveWaker(waker);
    }
}

PendingConnections::~PendingConnections()
{
    if (setup.registry != 0) {
        setup.registry->SetLeaveWaker(SocketNone);
    }
    Entry* entries[MaxPending];
    const uint32 count = Snapshot(entries);
    for (uint32 i = 0; i < count; ++i) {
        places.Remove(entries[i]);
        delete entries[i];
    }
    for (uint32 i = 0; i < incomingCount; ++i) {
        delete incoming[i];
    }
    if (waker != SocketNone) {
        SocketClose(waker);
    }
    delete rfbListening;
    delete webSocketListening;
}

bool PendingConnections::OpenPorts()
{
    bool ok = true;
    if (setup.rfbPort >= 0) {
        rfbListening = new (std::nothrow) TcpSocket();
        if (rfbListening == 0 || !rfbListening->Listen(setup.rfbPort)) {
            DebugLog(LogFailure, "cannot listen on port %d\n", static_cast<int>(setup.rfbPort));
            delete rfbListening;
            rfbListening = 0;
            ok = false;
        } else {
            rfbPortBound = rfbListening->LocalPort();
        }
    }
    if (setup.webSocketPort != 0) {
        webSocketListening = new (std::nothrow) TcpSocket();
        if (webSocketListening == 0 || !webSocketListening->Listen(setup.webSocketPort)) {
            DebugLog(LogFailure, "cannot listen on websocket port %d\n",
                     static_cast<int>(setup.webSocketPort));
            delete webSocketListening;
            webSocketListening = 0;
        } else {
            webSocketPortBound = webSocketListening->LocalPort();
            DebugLog(LogInfo, "websocket port %d open\n", static_cast<int>(setup.webSocketPort));
        }
    }
    return ok;
}

void PendingConnections::RequestStop()
{
    {
        ScopedLock guard(&lock);
        stopping = true;
    }
    stopRequested.Set(true);
    if (waker != SocketNone) {
        SocketWake(waker);
    }
}

bool PendingConnections::ReservePlace()
{
    ScopedLock guard(&lock);
    return !stopping && places.Reserve();
}

void PendingConnections::ReleasePlace()
{
    ScopedLock guard(&lock);
    places.Unreserve();
}

void PendingConnections::AdmitOutgoing(ByteStream* stream)
{
    {
        ScopedLock guard(&lock);
        if (!stopping && incomingCount < MaxIncoming) {
            incoming[incomingCount++] = stream;
            stream = 0;
        } else {
            places.Unreserve();
        }
    }
    if (stream != 0) {
        DebugLog(LogRefused, "server stopping, connection refused\n");
        delete stream;
        return;
    }
    if (waker != SocketNone) {
        SocketWake(waker);
    }
}

bool PendingConnections::Serve(ByteStream* stream)
{
    if (!ReservePlace()) {
        DebugLog(LogRefused, "server stopping, connection refused\n");
        delete stream;
        return false;
    }
    AdmitOutgoing(stream);
    return true;
}

uint32 PendingConnections::PendingCount()
{
    ScopedLock guard(&lock);
    return places.Count();
}

PendingConnections::Totals PendingConnections::CurrentTotals()
{
    ScopedLock guard(&lock);
    return totals;
}

uint32 PendingConnections::Snapshot(Entry** out)
{
    ScopedLock guard(&lock);
    const uint32 count = places.Count();
    for (uint32 i = 0; i < count; ++i) {
        out[i] = static_cast<Entry*>(places.At(i));
    }
    return count;
}

uint32 PendingConnections::Run()
{
    SocketHandle handles[MaxPending + 3];
    Entry* waiting[MaxPending];
    uint8 readable[MaxPending + 3];
    while (!stopRequested.Get()) {
        TakeIncoming();
        int32 timeoutMs = Advance(MillisecondClock::Now());
        if (stopRequested.Get()) {
            break;
        }

        uint32 n = 0;
        if (waker != SocketNone) {
            handles[n++] = waker;
        } else if (timeoutMs < 0 || timeoutMs > NoWakerWaitMs) {
            timeoutMs = NoWakerWaitMs;
        }
        // While full with hold-off, viewers wait in the listening sockets' backlogs.
        const bool accepting = setup.registry == 0 || !setup.registry->HoldsOff();
        const uint32 rfbIndex = n;
        if (accepting && rfbListening != 0) {
            handles[n++] = rfbListening->Handle();
        }
        const uint32 webSocketIndex = n;
        if (accepting && webSocketListening != 0) {
            handles[n++] = webSocketListening->Handle();
        }
        const uint32 first = n;
        Entry* entries[MaxPending];
        const uint32 count = Snapshot(entries);
        uint32 waited = 0;
        for (uint32 i = 0; i < count; ++i) {
            Entry* entry = entries[i];
            const bool wantsBytes = entry->state == Entry::Opening ||
                                    (entry->state == Entry::Handshaking &&
                                     entry->handshake.WaitsForStream());
            if (!wantsBytes) {
                continue;
            }
            // Bytes a stream has decoded already are taken without a wait.
            if (entry->stream->HasBuffered()) {
                timeoutMs = 0;
            } else if (entry->stream->SendsPending() &&
                       (timeoutMs < 0 || timeoutMs > SendPieceWaitMs)) {
                timeoutMs = SendPieceWaitMs;
            }
            waiting[waited++] = entry;
            handles[n++] = entry->stream->Handle();
        }

        const int32 ready = SocketWaitAnyReadable(handles, n, timeoutMs, readable);
        if (ready < 0) {
            DebugLog(LogFailure, "waiting for pending connections failed\n");
            SleepMs(FailedWaitPauseMs);
            continue;
        }
        if (waker != SocketNone && readable[0] != 0) {
            SocketDrainWaker(waker);
        }
        // The pending ones first: driving one closes at most that one, while an accept may
        // displace any of them.
        const uint32 now = MillisecondClock::Now();
        for (uint32 i = 0; i < waited; ++i) {
            if (readable[first + i] != 0 || waiting[i]->stream->HasBuffered() ||
                waiting[i]->stream->SendsPending()) {
                Drive(waiting[i], now);
            }
        }
        if (rfbIndex < webSocketIndex && readable[rfbIndex] != 0) {
            Accept(rfbListening, false);
        }
        if (webSocketIndex < first && readable[webSocketIndex] != 0) {
            Accept(webSocketListening, true);
        }
    }
    // Nothing pending outlives the thread: the viewers see their connections close now, and
    // the ports refuse from now on.
    delete rfbListening;
    rfbListening = 0;
    delete webSocketListening;
    webSocketListening = 0;
    Entry* entries[MaxPending];
    const uint32 count = Snapshot(entries);
    for (uint32 i = 0; i < count; ++i) {
        Close(entries[i], 0);
    }
    return 0;
}

void PendingConnections::TakeIncoming()
{
    ByteStream* taken[MaxIncoming];
    uint32 count;
    {
        ScopedLock guard(&lock);
        count = incomingCount;
        for (uint32 i = 0; i < count; ++i) {
            taken[i] = incoming[i];
            incoming[i] = 0;
        }
        incomingCount = 0;
    }
    for (uint32 i = 0; i < count; ++i) {
        Place(taken[i], true);
    }
}

void PendingConnections::Accept(TcpSocket* listening, bool webSocket)
{
    for (int32 i = 0; i < AcceptsPerWake; ++i) {
        if (setup.registry != 0 && setup.registry->HoldsOff()) {
            return;
        }
        TcpSocket* socket = listening->Accept();
        if (socket == 0) {
            return;
        }
        ByteStream* stream = socket;
        if (webSocket) {
            stream = WebSocketOver(socket);
            if (stream == 0) {
                Count(false);
                continue;
            }
        }
        Place(stream, false);
    }
}

ByteStream* PendingConnections::WebSocketOver(TcpSocket* socket)
{
    // wss:// is TLS first, the upgrade inside it; with TLS optional the first byte tells.
    const TlsMode mode = setup.options != 0 ? setup.options->tlsMode : TlsOff;
    ByteStream* below = socket;
    if (mode != TlsOff) {
        if (setup.tls == 0) {
            DebugLog(LogFailure, "no tls certificate, websocket connection refused\n");
            delete socket;
            return 0;
        }
        below = mode == TlsRequired ? setup.tls->Wrap(socket)
                                    : new (std::nothrow) TlsOrPlainStream(socket, setup.tls);
        if (below == 0) {
            DebugLog(LogFailure, "out of memory, connection refused\n");
            delete socket;
            return 0;
        }
    }
    ByteStream* stream = new (std::nothrow) WebSocketStream(below, setup.webRoot);
    if (stream == 0) {
        DebugLog(LogFailure, "out of memory, connection refused\n");
        delete below;
    }
    return stream;
}

void PendingConnections::Place(ByteStream* stream, bool reserved, bool transportEncrypted)
{
    // Without a screen bitmap no connection could be served: refuse before the handshake.
    if (setup.watcher == 0 || !setup.watcher->Grabber()->HasBitmap()) {
        DebugLog(LogFailure, "no screen to serve, connection refused\n");
        delete stream;
        if (reserved) {
            ReleasePlace();
        }
        Count(false);
        return;
    }
    // Nothing in the handshake may wait on the peer.
    stream->SetSendStallLimitMs(0);
    const bool rfbProtocol = setup.options != 0 && setup.options->rfbProtocol;
    HandshakeSecurity security;
    if (setup.options != 0) {
        security.encryption = setup.options->tlsMode == TlsRequired   ? EncryptionRequired
                              : setup.options->tlsMode == TlsOptional ? EncryptionOptional
                                                                      : EncryptionOff;
    }
    security.transportEncrypted = transportEncrypted;
    security.pacer = setup.pacer;
    security.questions = setup.questions;
    Entry* entry = new (std::nothrow) Entry(stream, setup.throttle, rfbProtocol, security,
                                            MillisecondClock::Now());
    if (entry == 0) {
        DebugLog(LogFailure, "out of memory, connection refused\n");
        delete stream;
        if (reserved) {
            ReleasePlace();
        }
        Count(false);
        return;
    }
    Entry* displaced;
    {
        ScopedLock guard(&lock);
        displaced = static_cast<Entry*>(
            places.Displaced(entry->address, reserved, MillisecondClock::Now()));
    }
    if (displaced != 0) {
        DebugLog(LogRefused, "pending connection from %s dropped for a newer one\n",
                 displaced->address);
        Close(displaced, 0);
    }
    bool placed;
    {
        ScopedLock guard(&lock);
        placed = places.Add(entry->address, entry, reserved, MillisecondClock::Now());
        if (!placed && reserved) {
            places.Unreserve();
        }
        if (placed) {
            ++totals.placed;
        }
    }
    if (!placed) {
        DebugLog(LogFailure, "no pending place, connection refused\n");
        delete entry;
        Count(false);
        return;
    }
    Drive(entry, MillisecondClock::Now());
}

void PendingConnections::Close(Entry* entry, const char* why)
{
    if (why != 0) {
        DebugLog(why);
    }
    {
        ScopedLock guard(&lock);
        places.Remove(entry);
        // One handed to admission is counted there, once its fate is known.
        if (entry->stream != 0) {
            ++totals.closed;
        }
    }
    delete entry;
}

void PendingConnections::Count(bool admitted)
{
    ScopedLock guard(&lock);
    if (admitted) {
        ++totals.admitted;
    } else {
        ++totals.closed;
    }
}

void PendingConnections::Touch(Entry* entry, uint32 now)
{
    ScopedLock guard(&lock);
    places.Touch(entry, now);
}

void PendingConnections::Greet(Entry* entry, uint32 now)
{
    Touch(entry, now);
    entry->state = Entry::Handshaking;
    if (entry->stream->Encrypted()) {
        entry->handshake.SetTransportEncrypted(true);
    }
    if (!entry->handshake.Start(now)) {
        Close(entry, 0);
    }
}

void PendingConnections::Drive(Entry* entry, uint32 now)
{
    if (entry->state == Entry::Opening) {
        uint8 none[1];
        // Drives the stream's own opening (an upgrade) without taking protocol bytes.
        if (entry->stream->Receive(none, 0) < 0) {
            // A stream that ends without a failure has answered a plain request.
            if (entry->stream->LastError() != NoError) {
                DebugLog(LogRefused, "stream could not be opened\n");
            }
            Close(entry, 0);
            return;
        }
        if (!entry->stream->Ready()) {
            return;
        }
        if (setup.registry != 0 && setup.registry->HoldsOff()) {
            entry->state = Entry::HeldOff;
            return;
        }
        Greet(entry, now);
        return;
    }
    if (entry->state != Entry::Handshaking) {
        return;
    }
    for (int32 i = 0; i < ReadsPerWake; ++i) {
        if (entry->handshake.CurrentStep() == ServerHandshake::TlsHandshaking) {
            uint8 none[1];
            // Drives the TLS handshake below without taking protocol bytes.
            if (entry->stream->Receive(none, 0) < 0) {
                Close(entry, entry->handshake.ReadFailureText());
                return;
            }
            Touch(entry, now);
            if (!entry->stream->Ready()) {
                break;
            }
            if (!entry->handshake.Resume(now) || !AfterStep(entry, now)) {
                Close(entry, 0);
                return;
            }
            continue;
        }
        const uint32 wanted = entry->handshake.Wanted();
        if (wanted == 0) {
            break;
        }
        uint8 bytes[RfbChallengeSize];
        const int32 got = entry->stream->Receive(bytes, static_cast<int32>(wanted));
        if (got < 0) {
            Close(entry, entry->handshake.ReadFailureText());
            return;
        }
        if (got == 0) {
            break;
        }
        Touch(entry, now);
        if (!entry->handshake.Feed(bytes, static_cast<uint32>(got), now) ||
            !AfterStep(entry, now)) {
            Close(entry, 0);
            return;
        }
    }
    AfterStep(entry, now);
}

bool PendingConnections::AfterStep(Entry* entry, uint32 now)
{
    switch (entry->handshake.CurrentStep()) {
    case ServerHandshake::AwaitingTls: {
        ByteStream* wrapped = setup.tls != 0 ? setup.tls->Wrap(entry->stream) : 0;
        if (wrapped == 0) {
            DebugLog(LogFailure, "no TLS for %s, connection refused\n", entry->address);
            return false;
        }
        // The TLS stream owns the old one from now on.
        entry->stream = wrapped;
        wrapped->SetSendStallLimitMs(0);
        return entry->handshake.UseStream(wrapped, now);
    }
    case ServerHandshake::Complete:
        if (entry->state != Entry::Complete) {
            entry->state = Entry::Complete;
            entry->ticket = ++nextTicket;
            if (entry->ticket == 0) {
                entry->ticket = ++nextTicket;
            }
        }
        return true;
    case ServerHandshake::Failed:
        return false;
    default:
        return true;
    }
}

int32 PendingConnections::Advance(uint32 now)
{
    Entry* entries[MaxPending];
    const uint32 count = Snapshot(entries);
    const bool holdsOff = setup.registry != 0 && setup.registry->HoldsOff();
    int32 next = -1;
    for (uint32 i = 0; i < count; ++i) {
        Entry* entry = entries[i];
        uint32 left = 0;
        bool timed = false;
        switch (entry->state) {
        case Entry::Opening: {
            const uint32 elapsed = now - entry->since;
            if (elapsed >= UpgradeLimitMs) {
                char address[AuthThrottle::AddressSize];
                std::memcpy(address, entry->address, sizeof address);
                Close(entry, 0);
                DebugLog(LogRefused, "websocket upgrade from %s timed out\n", address);
                continue;
            }
            left = UpgradeLimitMs - elapsed;
            timed = true;
            break;
        }
        case Entry::HeldOff:
            // Waiting for us is no stall of the peer's.
            Touch(entry, now);
            if (!holdsOff) {
                Greet(entry, now);
            }
            continue;
        case Entry::Handshaking:
            if (entry->handshake.Expired(now)) {
                Close(entry, entry->handshake.ReadFailureText());
                continue;
            }
            // Steps that wait for a time or an answer rather than for bytes.
            if (!entry->handshake.Resume(now) || !AfterStep(entry, now)) {
                Close(entry, 0);
                continue;
            }
            if (entry->state == Entry::Handshaking) {
                left = entry->handshake.MsLeft(now);
                timed = true;
            }
            break;
        case Entry::Complete:
            Touch(entry, now);
            break;
        }
        if (timed && (next < 0 || left < static_cast<uint32>(next))) {
            next = static_cast<int32>(left) + 1;
        }
    }
    AdmitCompleted();
    return next;
}

void PendingConnections::AdmitCompleted()
{
    for (;;) {
        // The earliest completed handshake goes first; a later one waits behind it.
        Entry* entries[MaxPending];
        const uint32 count = Snapshot(entries);
        Entry* first = 0;
        for (uint32 i = 0; i < count; ++i) {
            if (entries[i]->state == Entry::Complete &&
                (first == 0 || nextTicket - entries[i]->ticket > nextTicket - first->ticket)) {
                first = entries[i];
            }
        }
        if (first == 0 || setup.registry == 0) {
            return;
        }
        if (setup.options != 0) {
            AdmissionRules rules;
            rules.maxConnections = setup.options->maxConnections;
            rules.dropOldest = setup.options->dropOldest;
            rules.holdOffWhenFull = setup.options->holdOffWhenFull;
            setup.registry->SetRules(rules);
        }
        switch (setup.registry->Decide(true)) {
        case ClientRegistry::Wait:
            return;
        case ClientRegistry::Refuse:
            Refuse(first);
            break;
        case ClientRegistry::Admit:
            Admit(first);
            break;
        }
    }
}

void PendingConnections::Refuse(Entry* entry)
{
    // As a full server without hold-off does: ServerInit, then the close.
    SendServerInit(entry->stream, setup.watcher->Grabber(), setup.desktopName);
    Close(entry, 0);
}

void PendingConnections::Admit(Entry* entry)
{
    ConnectionSettings settings;
    if (setup.options != 0) {
        settings.ignoreInput = setup.options->ignoreInput.Get();
        settings.ignoreKeyboard = setup.options->ignoreKeyboard.Get();
        settings.disconnectSeconds = setup.options->disconnectSeconds;
        settings.zrleAllowed = setup.options->zrleEnabled;
    }
    settings.viewOnly = entry->handshake.ViewOnly();
    settings.clipboard = setup.clipboard;
    settings.sendStallLimitMs = setup.sendStallLimitMs;
    settings.cursor = setup.cursor;

    ByteStream* stream = entry->stream;
    entry->stream = 0;
    Close(entry, 0);
    ClientConnection* connection = new (std::nothrow)
        ClientConnection(stream, setup.watcher, setup.registry, settings);
    if (connection == 0) {
        DebugLog(LogFailure, "out of memory, connection refused\n");
        delete stream;
        Count(false);
        return;
    }
    if (!connection->Prepare() || !setup.registry->Register(connection)) {
        delete connection;
        Count(false);
        return;
    }
    Count(true);
    // Registered before ServerInit goes out, so that a viewer that has it counts. A failed
    // send shows up as the message loop's first failed read.
    SendServerInit(stream, setup.watcher->Grabber(), setup.desktopName);
    connection->Start();
}
