#include "server/Server.h"

#include "rfb/DesktopName.h"
#include "screen/CursorSource.h"

#include <new>

#include "auth/AccessQuestions.h"
#include "auth/AuthThrottle.h"
#include "auth/GuessPacer.h"
#include "net/BearSslLayer.h"
#include "net/ListeningPort.h"
#include "net/TlsIdentity.h"
#include "net/TcpSocket.h"
#include "platform/DebugLog.h"
#include "platform/MillisecondClock.h"
#include "rfb/ClientConnection.h"
#include "screen/ChangeWatcher.h"
#include "screen/ScreenGrabber.h"
#include "server/BroadcastClientConnected.h"
#include "server/ClientRegistry.h"
#include "server/ClipboardWatcher.h"
#include "server/PendingConnections.h"
#include "server/ReverseConnector.h"
#include "server/ServerOptions.h"

namespace {

int64 Clamp(int64 value, int64 low, int64 high)
{
    return value < low ? low : (value > high ? high : value);
}

// What threads that outlived a shutdown may still use, kept reachable for the rest of the
// process so that leak checkers do not count it. Touched only by the thread that destroys
// servers.
void* keptForGood[64];
uint32 keptCount = 0;

void KeepForGood(void* object)
{
    if (object != 0 && keptCount < sizeof keptForGood / sizeof keptForGood[0]) {
        keptForGood[keptCount++] = object;
    }
}

}  // namespace

bool ClipChangedRect(int32 left, int32 top, int32 right, int32 bottom, int32 width,
                     int32 height, Rect* out)
{
    // Clamping both ends to the screen keeps the results in 32 bits and leaves an empty
    // rectangle empty.
    int64 l = Clamp(left, 0, width);
    int64 t = Clamp(top, 0, height);
    int64 r = Clamp(static_cast<int64>(right) + 1, 0, width);
    int64 b = Clamp(static_cast<int64>(bottom) + 1, 0, height);
    if (l >= r || t >= b) {
        return false;
    }
    *out = MakeRect(static_cast<int32>(l), static_cast<int32>(t), static_cast<int32>(r),
                    static_cast<int32>(b));
    return true;
}

const uint32 Server::ShutdownWaitMs;
const uint32 Server::CaptureAllowanceMs;
const uint32 Server::MaxConnectors;

Server::Server(ServerOptions* options)
    : options(options), stopRequested(false), stopRequestedAt(0), grabber(0), watcher(0),
      cursor(new (std::nothrow) CursorSource(options->cursorStyle)),
      registry(new (std::nothrow) ClientRegistry()), clipboard(0),
      throttle(new (std::nothrow) AuthThrottle()), pacer(new (std::nothrow) GuessPacer()),
      questions(options->askUser ? new (std::nothrow) AccessQuestions() : 0), pending(0), pendingStarted(false),
      tlsCredentials(0), tlsLayer(0),
      sendStallLimitMs(TcpSocket::SendStallLimitMs), resolver(SocketResolveIPv4),
      shutDown(false), allEnded(true),
      keepPending(false), keepClipboard(false), keepWatcher(false), keepShared(false)
{
    desktopName[0] = '\0';
    grabber = new (std::nothrow) ScreenGrabber(options->force8Bit);
    for (uint32 i = 0; i < MaxConnectors; ++i) {
        connectors[i] = 0;
    }
    if (registry != 0) {
        clipboard = new (std::nothrow) ClipboardWatcher(registry);
        if (clipboard != 0) {
            clipboard->Start();
        }
    }
    if (grabber != 0) {
        watcher = new (std::nothrow) ChangeWatcher(grabber);
    }
    if (watcher != 0) {
        watcher->WatchCursor(cursor);
        watcher->StartLooking();
    }
}

Server::~Server()
{
    Shutdown();
    // Whatever a thread that did not end may still touch stays for good; the process is
    // ending anyway. Everything else is destroyed here, on the thread that made it.
    if (keepPending) {
        KeepForGood(pending);
    } else {
        delete pending;
    }
    // Sessions of connections that did not end still use the identity.
    if (keepPending || keepShared) {
        KeepForGood(tlsLayer);
        KeepForGood(tlsCredentials);
    } else {
        delete tlsLayer;
        delete tlsCredentials;
    }
    // The clipboard watcher offers texts through the registry.
    if (keepShared || keepClipboard) {
        KeepForGood(registry);
        KeepForGood(throttle);
        KeepForGood(pacer);
        KeepForGood(questions);
    } else {
        delete registry;
        delete throttle;
        delete pacer;
        delete questions;
    }
    if (keepClipboard || keepShared) {
        KeepForGood(clipboard);
    } else {
        delete clipboard;
    }
    if (keepWatcher || keepShared) {
        KeepForGood(watcher);
        KeepForGood(grabber);
        KeepForGood(cursor);
    } else {
        delete watcher;
        delete grabber;
        delete cursor;
    }
}

bool Server::Start(int32 rfbPort)
{
    if (registry == 0 || throttle == 0 || pacer == 0 || (options->askUser && questions == 0)) {
        DebugLog(LogFailure, "out of memory, nothing served\n");
        return false;
    }
    PendingSetup setup;
    setup.options = options;
    setup.registry = registry;
    setup.watcher = watcher;
    setup.clipboard = clipboard;
    setup.throttle = throttle;
    setup.pacer = pacer;
    setup.questions = questions;
    setup.rfbPort = rfbPort == -2 ? ListeningPort() : rfbPort;
    setup.webSocketPort = options->webSocketPort;
    setup.webRoot = options->webRoot[0] != L'\0' ? options->webRoot : 0;
    setup.sendStallLimitMs = sendStallLimitMs;
    if (options->tlsMode != TlsOff) {
        PrepareTls();
        setup.tls = tlsLayer;
    }
    ChooseDesktopName(options->desktopName, desktopName, sizeof desktopName);
    setup.desktopName = desktopName;
    setup.cursor = cursor;
    pending = new (std::nothrow) PendingConnections(setup);
    if (pending == 0 || pending->ThreadId() == 0) {
        DebugLog(LogFailure, "out of memory, nothing served\n");
        delete pending;
        pending = 0;
        return false;
    }
    const bool listening = pending->OpenPorts();
    pending->Start();
    pendingStarted = true;
    if (options->callViewer) {
        CallViewer(options->viewer, true);
    }
    return listening;
}

void Server::PrepareTls()
{
    tlsCredentials = new (std::nothrow) TlsCredentials();
    if (tlsCredentials == 0) {
        DebugLog(LogFailure, "out of memory, no tls\n");
        return;
    }
    const char* error = 0;
    const TlsIdentitySource source = LoadTlsIdentity(tlsCredentials, true, &error);
    if (source == TlsIdentityNone) {
        DebugLog(LogFailure, "no tls certificate: %s\n", error);
        return;
    }
    tlsLayer = new (std::nothrow) BearSslLayer(tlsCredentials);
    if (tlsLayer == 0 || !tlsLayer->Usable()) {
        DebugLog(LogFailure, "out of memory, no tls\n");
        delete tlsLayer;
        tlsLayer = 0;
        return;
    }
    DebugLog(LogInfo, "tls certificate %s (%s)\n", tlsCredentials->Fingerprint().text,
             source == TlsIdentityUser ? "the user's"
                                       : (source == TlsIdentityMade ? "made now" : "kept"));
}

CertificateFingerprint Server::TlsFingerprint() const
{
    if (tlsLayer == 0) {
        CertificateFingerprint none;
        none.text[0] = '\0';
        return none;
    }
    return tlsCredentials->Fingerprint();
}

int32 Server::RfbPort() const
{
    return pending != 0 ? pending->RfbPort() : 0;
}

int32 Server::WebSocketPort() const
{
    return pending != 0 ? pending->WebSocketPort() : 0;
}

uint32 Server::RemainingMs(uint32 boundMs) const
{
    // Unsigned differences measure the interval across a wrap of the clock.
    const uint32 elapsed = MillisecondClock::Now() - stopRequestedAt;
    return elapsed >= boundMs ? 0 : boundMs - elapsed;
}

bool Server::Shutdown()
{
    if (shutDown) {
        return allEnded;
    }
    RequestStop();
    shutDown = true;
    // The ways in first, so that nothing new arrives while the connections end.
    if (pending != 0 && pendingStarted && !pending->Wait(RemainingMs(ShutdownWaitMs))) {
        keepPending = true;
    }
    const bool connectorsEnded = StopConnectors(ShutdownWaitMs);
    bool clientsEnded = true;
    if (registry != 0) {
        registry->Close();
        registry->StopAll();
        clientsEnded = registry->WaitUntilEmpty(RemainingMs(ShutdownWaitMs));
    }
    // Told at the stop request; a clipboard call that never returns (a hung owner) keeps
    // only the watcher (and the registry it offers texts through).
    if (clipboard != 0) {
        keepClipboard = !clipboard->Wait(RemainingMs(ShutdownWaitMs));
    }
    // The change watcher last: connections read its picture until they end. A look under way
    // may take a little longer than the bound.
    if (watcher != 0) {
        keepWatcher = !watcher->Stop(RemainingMs(ShutdownWaitMs + CaptureAllowanceMs));
    }
    keepShared = keepPending || !connectorsEnded || !clientsEnded;
    allEnded = !keepShared && !keepClipboard && !keepWatcher;
    if (!allEnded) {
        DebugLog(LogFailure, "threads still running at exit: %s%s%s%s\n",
                 keepPending ? "pending table " : "", !connectorsEnded ? "connectors " : "",
                 !clientsEnded ? "connections " : "",
                 keepClipboard ? "clipboard " : (keepWatcher ? "screen watcher" : ""));
    }
    return allEnded;
}

void Server::RequestStop()
{
    if (!stopRequested.Get()) {
        stopRequestedAt = MillisecondClock::Now();
    }
    stopRequested.Set(true);
    if (pending != 0) {
        pending->RequestStop();
    }
    // It ends alongside the connections rather than after them.
    if (clipboard != 0) {
        clipboard->RequestStop();
    }
    // The connections end now rather than when their loops next look at the flag.
    StopAllClients();
    ScopedLock guard(&connectorLock);
    for (uint32 i = 0; i < MaxConnectors; ++i) {
        if (connectors[i] != 0) {
            connectors[i]->RequestStop();
        }
    }
}

bool Server::ServeStream(ByteStream* stream)
{
    if (stream == 0) {
        return false;
    }
    if (stopRequested.Get() || pending == 0) {
        DebugLog(LogRefused, "server stopping, connection refused\n");
        delete stream;
        return false;
    }
    return pending->Serve(stream);
}

bool Server::CallViewer(const ViewerAddress& address, bool keepTrying)
{
    ScopedLock guard(&connectorLock);
    if (stopRequested.Get() || pending == 0) {
        return false;
    }
    uint32 free = MaxConnectors;
    for (uint32 i = 0; i < MaxConnectors; ++i) {
        if (connectors[i] != 0 && connectors[i]->Finished() && connectors[i]->Wait(0)) {
            delete connectors[i];
            connectors[i] = 0;
        }
        if (connectors[i] == 0 && free == MaxConnectors) {
            free = i;
        }
    }
    if (free == MaxConnectors) {
        DebugLog(LogRefused, "calling viewer at %s:%u: too many calls under way\n",
                 address.host, static_cast<unsigned>(address.port));
        return false;
    }
    ReverseConnector* connector = new (std::nothrow) ReverseConnector(
        pending, address, keepTrying, options->withRepeaterId, options->repeaterId, resolver);
    if (connector == 0 || connector->ThreadId() == 0) {
        delete connector;
        DebugLog(LogFailure, "calling viewer at %s:%u: no thread\n", address.host,
                 static_cast<unsigned>(address.port));
        return false;
    }
    connectors[free] = connector;
    connector->Start();
    return true;
}

bool Server::StopConnectors(uint32 boundMs)
{
    bool ended = true;
    ScopedLock guard(&connectorLock);
    for (uint32 i = 0; i < MaxConnectors; ++i) {
        if (connectors[i] == 0) {
            continue;
        }
        connectors[i]->RequestStop();
        // One that outlives the wait keeps running on the pending table it was given, which
        // then stays too: it is never freed, so its thread never reaches freed memory.
        if (connectors[i]->Wait(RemainingMs(boundMs))) {
            delete connectors[i];
        } else {
            ended = false;
        }
        connectors[i] = 0;
    }
    return ended;
}

uint32 Server::ClientCount()
{
    return registry != 0 ? registry->Live() : 0;
}

uint32 Server::PendingCount()
{
    return pending != 0 ? pending->PendingCount() : 0;
}

bool Server::WaitForClients(uint32 timeoutMs)
{
    return registry == 0 || registry->WaitUntilEmpty(timeoutMs);
}

void Server::AnnounceClientState()
{
    if (registry == 0) {
        BroadcastClientConnected(false);
        return;
    }
    bool connected;
    {
        ScopedLock guard(registry->Lock());
        connected = registry->Count() > 0;
    }
    BroadcastClientConnected(connected);
}

void Server::AddChangedRect(int32 left, int32 top, int32 right, int32 bottom)
{
    Rect rect;
    uint32 serial;
    int32 width = 0;
    int32 height = 0;
    if (watcher != 0) {
        watcher->ScreenSize(&serial, &width, &height);
    }
    if (registry == 0 || watcher == 0 ||
        !ClipChangedRect(left, top, right, bottom, width, height, &rect)) {
        return;
    }
    ScopedLock guard(registry->Lock());
    for (uint32 i = 0; i < registry->Count(); ++i) {
        registry->At(i)->AddReportedRect(rect);
    }
}

void Server::ScreenSizeMayHaveChanged()
{
    if (watcher != 0) {
        watcher->LookSoon();
    }
}

void Server::SetIgnoreInput(bool ignore)
{
    options->ignoreInput.Set(ignore);
    if (registry == 0) {
        return;
    }
    ScopedLock guard(registry->Lock());
    for (uint32 i = 0; i < registry->Count(); ++i) {
        registry->At(i)->SetIgnoreInput(ignore);
    }
}

void Server::StopAllClients()
{
    if (registry != 0) {
        registry->StopAll();
    }
}

void Server::DropOldestClient()
{
    if (registry != 0) {
        registry->StopOldest();
    }
}

void Server::MarkColourMapChanged()
{
    // The grabber first, and not under the list lock: its lock is taken alone.
    if (grabber != 0) {
        grabber->PaletteChanged();
    }
    if (registry == 0) {
        return;
    }
    ScopedLock guard(registry->Lock());
    for (uint32 i = 0; i < registry->Count(); ++i) {
        registry->At(i)->colourMapPending.Set(true);
    }
}

void Server::UseReportedChanges()
{
    if (registry == 0) {
        return;
    }
    ScopedLock guard(registry->Lock());
    for (uint32 i = 0; i < registry->Count(); ++i) {
        registry->At(i)->reportedChangesOnly.Set(true);
    }
}

void Server::UseFullScreenPolling()
{
    if (registry == 0) {
        return;
    }
    ScopedLock guard(registry->Lock());
    for (uint32 i = 0; i < registry->Count(); ++i) {
        registry->At(i)->reportedChangesOnly.Set(false);
    }
}

AddressText Server::FirstClientAddress()
{
    AddressText address;
    address.text[0] = 0;
    if (registry == 0) {
        return address;
    }
    ScopedLock guard(registry->Lock());
    if (registry->Count() > 0) {
        address = registry->At(0)->Socket()->PeerAddressText();
    }
    return address;
}

