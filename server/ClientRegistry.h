#ifndef VTS_SERVER_CLIENTREGISTRY_H
#define VTS_SERVER_CLIENTREGISTRY_H

#include "platform/Types.h"
#include "rfb/ClientOwner.h"
#include "platform/CriticalSection.h"

class ClientConnection;
class ChangeWatcher;
class ClipboardWatcher;
class ScreenGrabber;

// The listener's admission rules, as the options give them.
struct AdmissionRules {
    AdmissionRules() : maxConnections(1), dropOldest(false), holdOffWhenFull(true) {}

    uint32 maxConnections;
    bool dropOldest;
    bool holdOffWhenFull;
};

// Every connection the server serves, and the owner each hands itself back to: the
// connections in their handshake (accepted, not yet admitted) and the admitted ones in
// admission order (the first is the oldest).
//
// Created and owned by the Server, but a separate object so that it can outlive the server.
// Connection threads reach only this object and the grabber once they run, never the Server:
// the admission rules live here, copied from the options. Shutdown, whole story:
// 1. The server closes the registry (Close): from then on BeginHandshake refuses, so a stream
//    served late in shutdown is destroyed at once instead of starting a thread.
// 2. It stops every connection (StopAll), which shuts their streams down, and waits, one
//    bounded wait, until Live() is 0.
// 3. It abandons the registry with the grabber, the clipboard watcher and the change watcher
//    (Abandon). When no connection is left, all four are destroyed there, on the caller's
//    (main) thread.
//    Otherwise they stay for the threads that still run and are never destroyed: the grabber
//    must not be destroyed on another thread than the one that made it, and the process is
//    ending anyway. They stay reachable through a process-wide list so that leak checkers do
//    not count them.
//
// The lock guards the entries and the lifetime of every connection in them: a connection is
// destroyed only by RemoveClient or DiscardClient, under the lock. Count, At and FindClient
// expect the caller to hold Lock(); every other method takes it itself.
class ClientRegistry : public ClientOwner {
public:
    // At most maxHandshakes connections may be in their handshake at once.
    explicit ClientRegistry(uint32 maxHandshakes);
    // Deletes the lock and the entries, not the connections they point to.
    virtual ~ClientRegistry();

    CriticalSection* Lock() { return &listLock; }

    // Admitted connections.
    uint32 Count() const { return count; }
    // index < Count().
    ClientConnection* At(uint32 index) const { return entries[index]; }
    // The index of the first connection whose thread has this identifier, or Count().
    uint32 FindClient(uint32 threadId) const;

    // Any thread: the rules AdmitClient applies from now on.
    void SetRules(const AdmissionRules& rules);
    // Any thread: records a connection about to start its handshake. False, and nothing is
    // recorded, when the registry is closed, maxHandshakes are in their handshake already or
    // no room could be allocated.
    bool BeginHandshake(ClientConnection* connection);
    // Any thread: connections in their handshake, and all connections (in their handshake
    // and admitted).
    uint32 Handshaking();
    uint32 Live();

    // The creator of a connection whose handshake it ran itself: admits it under the rules
    // without waiting and starts its thread. False (the connection destroyed, never started)
    // when full without dropOldest, or when the registry is closed.
    bool AdmitAndStart(ClientConnection* connection);

    // ClientOwner, on the connection's own thread. HoldOff waits, before the greeting, while
    // the server is full with hold-off, as the listener does not accept then: a viewer that
    // came in just as the last place was taken is greeted only once there is room again.
    // AdmitClient, called when a handshake has come as far as
    // ServerInit, applies the rules in the order handshakes get there: while full with
    // hold-off it waits (about every 50 ms it looks
    // again) until a connection has left and every connection that completed its handshake
    // earlier has been admitted; full without hold-off it refuses; with dropOldest it stops
    // the oldest and admits. A stopped connection, or one whose registry closed, is refused.
    virtual bool HoldOff(ClientConnection* connection);
    virtual bool AdmitClient(ClientConnection* connection);
    virtual void DiscardClient(ClientConnection* connection);
    // Destroys the connection if it is admitted and erases it; broadcasts "no viewer" once no
    // connection is admitted.
    virtual void RemoveClient(ClientConnection* connection);

    // Any thread: ClientConnection::Stop on every connection (in their handshake too), or on
    // the oldest admitted one.
    void StopAll();
    void StopOldest();

    // Any thread: refuse every later BeginHandshake and AdmitAndStart.
    void Close();

    // The server's destructor, instead of deleting the registry (see above), with the grabber,
    // the clipboard watcher and the change watcher (their threads ended), which connections use
    // as well. The caller must not touch the registry afterwards.
    void Abandon(ScreenGrabber* grabber, ClipboardWatcher* clipboard, ChangeWatcher* watcher);

private:
    ClientRegistry(const ClientRegistry&);
    ClientRegistry& operator=(const ClientRegistry&);

    // A connection in its handshake; ticket 0 until it has completed the handshake, then its
    // place in the order of completion.
    struct Pending {
        ClientConnection* connection;
        uint32 ticket;
    };
    enum Decision { Admit, Refuse, Wait };

    // The caller holds the lock.
    bool Append(ClientConnection* connection);
    void Erase(uint32 index);
    uint32 FindPending(ClientConnection* connection) const;
    void ErasePending(uint32 index);
    Decision Decide(ClientConnection* connection, uint32 ticket, bool mayWait);
    void Register(ClientConnection* connection);

    CriticalSection listLock;
    ClientConnection** entries;
    uint32 count;
    uint32 capacity;
    Pending* pending;
    uint32 pendingCount;
    uint32 maxHandshakes;
    uint32 nextTicket;
    AdmissionRules rules;
    bool closed;
    ScreenGrabber* orphanedGrabber;  // owned once abandoned
    ClipboardWatcher* orphanedClipboard;  // owned once abandoned
    ChangeWatcher* orphanedWatcher;  // owned once abandoned
    ClientRegistry* nextAbandoned;   // the process-wide list of abandoned registries
};

#endif
