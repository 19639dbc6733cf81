#include "server/ClientRegistry.h"

#include <new>

#include "platform/DebugLog.h"
#include "platform/MillisecondClock.h"
#include "rfb/ClientConnection.h"
#include "server/BroadcastClientConnected.h"

ClientRegistry::ClientRegistry()
    : entries(0), count(0), capacity(0), closed(false), leaveWaker(SocketNone)
{
}

ClientRegistry::~ClientRegistry()
{
    delete[] entries;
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

void ClientRegistry::SetRules(const AdmissionRules& newRules)
{
    ScopedLock guard(&listLock);
    rules = newRules;
}

void ClientRegistry::SetLeaveWaker(SocketHandle waker)
{
    ScopedLock guard(&listLock);
    leaveWaker = waker;
}

bool ClientRegistry::HoldsOff()
{
    ScopedLock guard(&listLock);
    return count >= rules.maxConnections && rules.holdOffWhenFull && !rules.dropOldest;
}

ClientRegistry::Decision ClientRegistry::Decide(bool mayWait)
{
    ScopedLock guard(&listLock);
    if (closed) {
        return Refuse;
    }
    // With dropOldest, Register makes the room.
    if (rules.dropOldest) {
        return Admit;
    }
    if (count >= rules.maxConnections && count > 0) {
        if (rules.holdOffWhenFull && mayWait) {
            return Wait;
        }
        DebugLog(LogRefused, "server full, connection refused\n");
        return Refuse;
    }
    return Admit;
}

bool ClientRegistry::Register(ClientConnection* connection)
{
    ScopedLock guard(&listLock);
    if (closed) {
        return false;
    }
    // In the same step as the newcomer goes in, so that the registry is never seen empty
    // between the two. Those already told to stop are on their way out and no longer count.
    uint32 active = 0;
    uint32 oldest = count;
    for (uint32 i = 0; i < count; ++i) {
        if (entries[i]->running.Get()) {
            if (oldest == count) {
                oldest = i;
            }
            ++active;
        }
    }
    if (!Append(connection)) {
        return false;
    }
    if (rules.dropOldest && active >= rules.maxConnections && oldest < count) {
        entries[oldest]->Stop();
    }
    BroadcastClientConnected(true);
    return true;
}

void ClientRegistry::RemoveClient(ClientConnection* connection)
{
    ScopedLock guard(&listLock);
    for (uint32 i = 0; i < count; ++i) {
        if (entries[i] == connection) {
            delete entries[i];
            Erase(i);
            break;
        }
    }
    if (count == 0) {
        BroadcastClientConnected(false);
    }
    left.Set();
    if (leaveWaker != SocketNone) {
        SocketWake(leaveWaker);
    }
}

void ClientRegistry::StopAll()
{
    ScopedLock guard(&listLock);
    for (uint32 i = 0; i < count; ++i) {
        entries[i]->Stop();
    }
}

void ClientRegistry::StopOldest()
{
    ScopedLock guard(&listLock);
    // One already told is on its way out: the next one is the oldest that stays.
    for (uint32 i = 0; i < count; ++i) {
        if (entries[i]->running.Get()) {
            entries[i]->Stop();
            return;
        }
    }
}

void ClientRegistry::Close()
{
    ScopedLock guard(&listLock);
    closed = true;
}

uint32 ClientRegistry::Live()
{
    ScopedLock guard(&listLock);
    return count;
}

bool ClientRegistry::WaitUntilEmpty(uint32 timeoutMs)
{
    const uint32 start = MillisecondClock::Now();
    for (;;) {
        if (Live() == 0) {
            return true;
        }
        // Unsigned differences measure the interval across a wrap of the clock.
        const uint32 elapsed = MillisecondClock::Now() - start;
        if (elapsed >= timeoutMs) {
            return false;
        }
        left.Wait(timeoutMs - elapsed);
    }
}
