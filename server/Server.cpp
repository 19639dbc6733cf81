#include "server/Server.h"

#include <new>

#include "server/ServerOptions.h"
#include "net/TcpSocket.h"
#include "platform/Clock.h"
#include "platform/DebugLog.h"
#include "rfb/ClientConnection.h"
#include "screen/ChangeWatcher.h"
#include "screen/ScreenGrabber.h"
#include "server/BroadcastClientConnected.h"
#include "server/ClientRegistry.h"
#include "server/ClipboardWatcher.h"
#include "platform/MillisecondClock.h"

namespace {

const uint32 ClientWaitStepMs = 10;

int64 Clamp(int64 value, int64 low, int64 high)
{
    return value < low ? low : (value > high ? high : value);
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

const uint32 Server::MaxHandshakes;
const uint32 Server::ShutdownWaitMs;

Server::Server(ServerOptions* options)
    : WorkerThread(0), options(options), stopRequested(false), stopRequestedAt(0), grabber(0),
      watcher(0), registry(new (std::nothrow) ClientRegistry(MaxHandshakes)),
      sendStallLimitMs(TcpSocket::SendStallLimitMs), connectionsEnded(true), endedOnce(false),
      clipboard(0)
{
    grabber = new (std::nothrow) ScreenGrabber(options->force8Bit);
    for (uint32 i = 0; i < MaxConnectors; ++i) {
        connectors[i] = 0;
    }
    UpdateRules();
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
        watcher->StartLooking();
    }
}

Server::~Server()
{
    // The watcher hands texts to connections; it ends first, within about one look.
    if (clipboard != 0) {
        clipboard->RequestStop();
        clipboard->Wait(WaitForever);
    }
    EndConnections();
    // Connections that still run keep reading the picture; no more looks are needed.
    if (watcher != 0) {
        watcher->Stop();
    }
    if (registry == 0) {
        delete watcher;
        delete grabber;
        return;
    }
    registry->Abandon(grabber, clipboard, watcher);
}

bool Server::EndConnections()
{
    if (endedOnce) {
        return connectionsEnded;
    }
    endedOnce = true;
    const uint32 start = MillisecondClock::Now();
    uint32 bound = ShutdownWaitMs;
    if (stopRequested.Get()) {
        // Unsigned differences measure the interval across a wrap of the clock.
        uint32 elapsed = start - stopRequestedAt;
        bound = elapsed >= ShutdownWaitMs ? 0 : ShutdownWaitMs - elapsed;
    }
    // The connectors first: they hand their streams to ServeStream.
    connectionsEnded = StopConnectors(bound);
    if (registry == 0) {
        return connectionsEnded;
    }
    const uint32 spent = MillisecondClock::Now() - start;
    registry->Close();
    registry->StopAll();
    if (!WaitForClients(spent >= bound ? 0 : bound - spent)) {
        connectionsEnded = false;
    }
    return connectionsEnded;
}

void Server::RequestStop()
{
    if (!stopRequested.Get()) {
        stopRequestedAt = MillisecondClock::Now();
    }
    stopRequested.Set(true);
    // The connections end now rather than when the listener next looks at the flag.
    StopAllClients();
    ScopedLock guard(&connectorLock);
    for (uint32 i = 0; i < MaxConnectors; ++i) {
        if (connectors[i] != 0) {
            connectors[i]->RequestStop();
        }
    }
}

bool Server::CallViewer(const ViewerAddress& address, bool keepTrying)
{
    ScopedLock guard(&connectorLock);
    if (stopRequested.Get()) {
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
        this, address, keepTrying, options->withRepeaterId, options->repeaterId);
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

void Server::AdmitOutgoing(ByteStream* stream)
{
    ServeStream(stream);
}

bool Server::StopConnectors(uint32 timeoutMs)
{
    bool ended = true;
    ScopedLock guard(&connectorLock);
    const uint32 start = TickCountMs();
    for (uint32 i = 0; i < MaxConnectors; ++i) {
        if (connectors[i] == 0) {
            continue;
        }
        connectors[i]->RequestStop();
        uint32 elapsed = TickCountMs() - start;
        // One that outlives the wait keeps running on the server it was given: it is never
        // freed, so its thread never reaches freed memory of its own.
        if (connectors[i]->Wait(elapsed < timeoutMs ? timeoutMs - elapsed : 0)) {
            delete connectors[i];
        } else {
            ended = false;
        }
        connectors[i] = 0;
    }
    return ended;
}

uint32 Server::MaxConnections() const
{
    return options->maxConnections;
}

void Server::UpdateRules()
{
    if (registry == 0) {
        return;
    }
    AdmissionRules rules;
    rules.maxConnections = options->maxConnections;
    rules.dropOldest = options->dropOldest;
    rules.holdOffWhenFull = options->holdOffWhenFull;
    registry->SetRules(rules);
}

bool Server::IsFull()
{
    if (registry == 0) {
        return false;
    }
    ScopedLock guard(registry->Lock());
    return registry->Count() >= MaxConnections();
}

bool Server::AdmitClient(ClientConnection* connection)
{
    if (registry == 0) {
        delete connection;
        return false;
    }
    UpdateRules();
    return registry->AdmitAndStart(connection);
}

bool Server::ServeStream(ByteStream* stream)
{
    if (stream == 0) {
        return false;
    }
    if (stopRequested.Get()) {
        DebugLog(LogRefused, "server stopping, connection refused\n");
        delete stream;
        return false;
    }
    ClientConnection* connection = CreateConnection(stream);
    if (connection == 0) {
        return false;
    }
    // The rules as the options say now; the connection's thread reads them from the registry.
    UpdateRules();
    connection->ServeFromStart(options->rfbProtocol);
    if (!registry->BeginHandshake(connection)) {
        DebugLog(LogRefused, "too many connections in their handshake, connection refused\n");
        delete connection;
        return false;
    }
    connection->Start();
    return true;
}

bool Server::WaitForHandshakeSlot(uint32 timeoutMs)
{
    if (registry == 0) {
        return false;
    }
    uint32 start = TickCountMs();
    for (;;) {
        if (stopRequested.Get()) {
            return false;
        }
        if (registry->Handshaking() < MaxHandshakes) {
            return true;
        }
        if (TickCountMs() - start >= timeoutMs) {
            return false;
        }
        SleepMs(ClientWaitStepMs);
    }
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
    if (registry == 0 || grabber == 0 ||
        !ClipChangedRect(left, top, right, bottom, grabber->Width(), grabber->Height(), &rect)) {
        return;
    }
    ScopedLock guard(registry->Lock());
    for (uint32 i = 0; i < registry->Count(); ++i) {
        registry->At(i)->AddReportedRect(rect);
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

bool Server::WaitForClients(uint32 timeoutMs)
{
    if (registry == 0) {
        return true;
    }
    uint32 start = TickCountMs();
    for (;;) {
        if (registry->Live() == 0) {
            return true;
        }
        // Unsigned differences measure the interval across a wrap of the tick count.
        if (TickCountMs() - start >= timeoutMs) {
            return false;
        }
        SleepMs(ClientWaitStepMs);
    }
}

ClientOwner* Server::ConnectionOwner() const
{
    return registry;
}

void Server::RemoveClient(ClientConnection* connection)
{
    if (registry != 0) {
        registry->RemoveClient(connection);
    }
}
