#include "server/Server.h"

#include <new>

#include "app/ServerOptions.h"
#include "platform/DebugLog.h"
#include "platform/Clock.h"
#include "rfb/ClientConnection.h"
#include "screen/ScreenGrabber.h"
#include "server/BroadcastClientConnected.h"
#include "server/ClientRegistry.h"
#include "server/ClipboardWatcher.h"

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

Server::Server(ServerOptions* options)
    : WorkerThread(0), options(options), stopRequested(false), grabber(0),
      registry(new (std::nothrow) ClientRegistry), clipboard(0)
{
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
}

Server::~Server()
{
    StopConnectors(ShutdownWaitMs);
    if (registry == 0) {
        delete grabber;
        return;
    }
    if (clipboard != 0) {
        clipboard->RequestStop();
        clipboard->Wait(WaitForever);
    }
    StopAllClients();
    WaitForClients(ShutdownWaitMs);
    // Threads that are still running reach their owner, the registry, and use the grabber and
    // the clipboard; all stay until the last of them has gone.
    registry->Abandon(grabber, clipboard);
}

void Server::RequestStop()
{
    stopRequested.Set(true);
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
    ClientConnection* connection = CreateConnection(stream);
    if (connection == 0) {
        return;
    }
    if (!connection->Handshake(options->rfbProtocol)) {
        delete connection;
        return;
    }
    if (!AdmitClient(connection)) {
        DebugLog(LogRefused, "server full, connection refused\n");
    }
}

void Server::StopConnectors(uint32 timeoutMs)
{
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
        }
        connectors[i] = 0;
    }
}

uint32 Server::MaxConnections() const
{
    return options->maxConnections;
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
    ScopedLock guard(registry->Lock());
    if (registry->Count() >= MaxConnections()) {
        if (!options->dropOldest) {
            delete connection;
            return false;
        }
        registry->At(0)->running.Set(false);
    }
    if (!registry->Append(connection)) {
        delete connection;
        return false;
    }
    connection->Start();
    BroadcastClientConnected(true);
    return true;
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
    if (registry == 0) {
        return;
    }
    ScopedLock guard(registry->Lock());
    for (uint32 i = 0; i < registry->Count(); ++i) {
        registry->At(i)->running.Set(false);
    }
}

void Server::DropOldestClient()
{
    if (registry == 0) {
        return;
    }
    ScopedLock guard(registry->Lock());
    if (registry->Count() > 0) {
        registry->At(0)->running.Set(false);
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
        {
            ScopedLock guard(registry->Lock());
            if (registry->Count() == 0) {
                return true;
            }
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
