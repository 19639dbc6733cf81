#include "server/ClientRegistry.h"

#include <new>

#include "rfb/ClientConnection.h"
#include "screen/ScreenGrabber.h"
#include "server/BroadcastClientConnected.h"
#include "server/ClipboardWatcher.h"

ClientRegistry::ClientRegistry()
    : entries(0), count(0), capacity(0), abandoned(false), orphanedGrabber(0),
      orphanedClipboard(0)
{
}

ClientRegistry::~ClientRegistry()
{
    delete[] entries;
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

void ClientRegistry::RemoveClient(ClientConnection* connection)
{
    bool lastOfAbandoned = false;
    {
        ScopedLock guard(&listLock);
        uint32 index = FindClient(connection->ThreadId());
        if (index < count) {
            delete entries[index];
            Erase(index);
        }
        if (count == 0) {
            BroadcastClientConnected(false);
            lastOfAbandoned = abandoned;
        }
    }
    // Nobody else can reach an abandoned, empty registry: the server is gone and no
    // connection is left to call in.
    if (lastOfAbandoned) {
        delete orphanedGrabber;
        delete orphanedClipboard;
        delete this;
    }
}

void ClientRegistry::Abandon(ScreenGrabber* grabber, ClipboardWatcher* clipboard)
{
    bool empty;
    {
        ScopedLock guard(&listLock);
        empty = count == 0;
        abandoned = true;
        orphanedGrabber = grabber;
        orphanedClipboard = clipboard;
    }
    if (empty) {
        delete orphanedGrabber;
        delete orphanedClipboard;
        delete this;
    }
}
