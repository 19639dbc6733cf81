#include "server/ClientRegistry.h"

#include <new>

#include "platform/Clock.h"
#include "platform/DebugLog.h"
#include "rfb/ClientConnection.h"
#include "screen/ChangeWatcher.h"
#include "screen/ScreenGrabber.h"
#include "server/BroadcastClientConnected.h"
#include "server/ClipboardWatcher.h"

namespace {

// How often a connection held off while the server is full looks again.
const uint32 HoldOffMs = 50;

// Registries abandoned while connection threads still ran, with their grabbers. Touched only
// by Abandon, on the thread that destroys servers.
ClientRegistry* abandonedRegistries = 0;

}  // namespace

ClientRegistry::ClientRegistry(uint32 maxHandshakes)
    : entries(0), count(0), capacity(0), pending(new (std::nothrow) Pending[maxHandshakes]),
      pendingCount(0), maxHandshakes(pending != 0 ? maxHandshakes : 0), nextTicket(0),
      closed(false), orphanedGrabber(0), orphanedClipboard(0), orphanedWatcher(0),
      nextAbandoned(0)
{
}

ClientRegistry::~ClientRegistry()
{
    delete[] entries;
    delete[] pending;
}

uint32 ClientRegistry::FindClient(uint32 threadId) const
{
    uint32 index = 0;
    while (index < count && entries[index]->ThreadId() != threadId) {
        ++index;
    }
    return index;
}

bool ClientRegistry::Append(ClientConnection* connection)
{
    if (count == capacity) {
        uint32 grown = capacity == 0 ? 4 : capacity * 2;
        ClientConnection** larger = new (std::nothrow) ClientConnection*[grown];
        if (larger == 0) {
            return false;
        }
        for (uint32 i = 0; i < count; ++i) {
            larger[i] = entries[i];
        }
        delete[] entries;
        entries = larger;
        capacity = grown;
    }
    entries[count++] = connection;
    return true;
}

void ClientRegistry::Erase(uint32 index)
{
    for (uint32 i = index + 1; i < count; ++i) {
        entries[i - 1] = entries[i];
    }
    --count;
}

uint32 ClientRegistry::FindPending(ClientConnection* connection) const
{
    uint32 index = 0;
    while (index < pendingCount && pending[index].connection != connection) {
        ++index;
    }
    return index;
}

void ClientRegistry::ErasePending(uint32 index)
{
    for (uint32 i = index + 1; i < pendingCount; ++i) {
        pending[i - 1] = pending[i];
    }
    --pendingCount;
}

void ClientRegistry::SetRules(const AdmissionRules& newRules)
{
    ScopedLock guard(&listLock);
    rules = newRules;
}

bool ClientRegistry::BeginHandshake(ClientConnection* connection)
{
    ScopedLock guard(&listLock);
    if (closed || pendingCount >= maxHandshakes) {
        return false;
    }
    pending[pendingCount].connection = connection;
    pending[pendingCount].ticket = 0;
    ++pendingCount;
    return true;
}

uint32 ClientRegistry::Handshaking()
{
    ScopedLock guard(&listLock);
    return pendingCount;
}

uint32 ClientRegistry::Live()
{
    ScopedLock guard(&listLock);
    return pendingCount + count;
}

ClientRegistry::Decision ClientRegistry::Decide(ClientConnection* connection, uint32 ticket,
                                                bool mayWait)
{
    if (closed || !connection->running.Get()) {
        return Refuse;
    }
    if (count >= rules.maxConnections && count > 0) {
        if (rules.dropOldest) {
            // Told again even when it was told before: it stays registered until its thread
            // has ended.
            entries[0]->Stop();
            return Admit;
        }
        if (rules.holdOffWhenFull && mayWait) {
            return Wait;
        }
        DebugLog(LogRefused, "server full, connection refused\n");
        return Refuse;
    }
    // Room: still, whoever completed the handshake earlier and waits goes first.
    if (mayWait) {
        for (uint32 i = 0; i < pendingCount; ++i) {
            if (pending[i].ticket != 0 && pending[i].ticket < ticket) {
                return Wait;
            }
        }
    }
    return Admit;
}

bool ClientRegistry::AdmitAndStart(ClientConnection* connection)
{
    ScopedLock guard(&listLock);
    if (Decide(connection, 0, false) != Admit || !Append(connection)) {
        delete connection;
        return false;
    }
    connection->Start();
    BroadcastClientConnected(true);
    return true;
}

bool ClientRegistry::HoldOff(ClientConnection* connection)
{
    ScopedLock guard(&listLock);
    for (;;) {
        if (closed || !connection->running.Get()) {
            return false;
        }
        if (count < rules.maxConnections || rules.dropOldest || !rules.holdOffWhenFull) {
            return true;
        }
        listLock.Leave();
        SleepMs(HoldOffMs);
        listLock.Enter();
    }
}

bool ClientRegistry::AdmitClient(ClientConnection* connection)
{
    ScopedLock guard(&listLock);
    uint32 index = FindPending(connection);
    if (index == pendingCount) {
        return false;
    }
    const uint32 ticket = ++nextTicket;
    pending[index].ticket = ticket;
    for (;;) {
        Decision decision = Decide(connection, ticket, true);
        if (decision == Refuse) {
            return false;
        }
        if (decision == Admit) {
            if (!Append(connection)) {
                return false;
            }
            ErasePending(FindPending(connection));
            BroadcastClientConnected(true);
            return true;
        }
        // Held off. The connection's thread holds no other lock, so this opens it for others.
        listLock.Leave();
        SleepMs(HoldOffMs);
        listLock.Enter();
    }
}

void ClientRegistry::DiscardClient(ClientConnection* connection)
{
    ScopedLock guard(&listLock);
    uint32 index = FindPending(connection);
    if (index < pendingCount) {
        ErasePending(index);
    }
    delete connection;
}

void ClientRegistry::RemoveClient(ClientConnection* connection)
{
    ScopedLock guard(&listLock);
    uint32 index = FindClient(connection->ThreadId());
    if (index < count) {
        delete entries[index];
        Erase(index);
    }
    if (count == 0) {
        BroadcastClientConnected(false);
    }
}

void ClientRegistry::StopAll()
{
    ScopedLock guard(&listLock);
    for (uint32 i = 0; i < count; ++i) {
        entries[i]->Stop();
    }
    for (uint32 i = 0; i < pendingCount; ++i) {
        pending[i].connection->Stop();
    }
}

void ClientRegistry::StopOldest()
{
    ScopedLock guard(&listLock);
    if (count > 0) {
        entries[0]->Stop();
    }
}

void ClientRegistry::Close()
{
    ScopedLock guard(&listLock);
    closed = true;
}

void ClientRegistry::Abandon(ScreenGrabber* grabber, ClipboardWatcher* clipboard,
                             ChangeWatcher* watcher)
{
    bool empty;
    {
        ScopedLock guard(&listLock);
        closed = true;
        empty = count == 0 && pendingCount == 0;
        orphanedGrabber = grabber;
        orphanedClipboard = clipboard;
        orphanedWatcher = watcher;
    }
    if (empty) {
        delete orphanedWatcher;
        delete orphanedGrabber;
        delete orphanedClipboard;
        delete this;
        return;
    }
    nextAbandoned = abandonedRegistries;
    abandonedRegistries = this;
}
