#ifndef VTS_SERVER_CLIENTREGISTRY_H
#define VTS_SERVER_CLIENTREGISTRY_H

#include "platform/Types.h"
#include "rfb/ClientOwner.h"
#include "server/CriticalSection.h"

class ClientConnection;
class ClipboardWatcher;
class ScreenGrabber;

// The admitted connections in admission order (the first is the oldest), and the owner every
// connection hands itself back to when its thread ends.
//
// Created and owned by the Server. It is a separate object so that it can outlive the server:
// when connection threads are still running as the server is destroyed, the server abandons
// the registry together with its grabber, and the thread that removes the last connection
// frees both. A connection thread therefore never reaches a destroyed object.
//
// The lock guards the entries and the lifetime of every registered connection: a registered
// connection is destroyed only by RemoveClient, under the lock. Every method but
// RemoveClient and Abandon expects the caller to hold Lock().
class ClientRegistry : public ClientOwner {
public:
    ClientRegistry();
    // Deletes the lock and the entries, not the connections they point to.
    virtual ~ClientRegistry();

    CriticalSection* Lock() { return &listLock; }

    uint32 Count() const { return count; }
    // index < Count().
    ClientConnection* At(uint32 index) const { return entries[index]; }
    // The index of the first connection whose thread has this identifier, or Count().
    uint32 FindClient(uint32 threadId) const;
    // Appends at the end (newest). False when no room could be allocated.
    bool Append(ClientConnection* connection);
    void Erase(uint32 index);

    // The connection's own thread, holding no lock: destroys the connection if it is
    // registered and erases it; broadcasts "no viewer" once the registry is empty.
    virtual void RemoveClient(ClientConnection* connection);

    // The server's destructor, instead of deleting the registry: takes over the grabber and
    // the clipboard watcher (its thread ended) and frees itself and both at once when no
    // connection is registered, else when the last one has removed itself. The caller must
    // not touch the registry afterwards.
    void Abandon(ScreenGrabber* grabber, ClipboardWatcher* clipboard);

private:
    ClientRegistry(const ClientRegistry&);
    ClientRegistry& operator=(const ClientRegistry&);

    CriticalSection listLock;
    ClientConnection** entries;
    uint32 count;
    uint32 capacity;
    bool abandoned;                  // guarded by listLock
    ScreenGrabber* orphanedGrabber;  // owned once abandoned
    ClipboardWatcher* orphanedClipboard;  // owned once abandoned
};

#endif
