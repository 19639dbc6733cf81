#ifndef VTS_SERVER_CLIENTREGISTRY_H
#define VTS_SERVER_CLIENTREGISTRY_H

#include "platform/CriticalSection.h"
#include "platform/Signal.h"
#include "platform/Socket.h"
#include "platform/Types.h"
#include "rfb/ClientOwner.h"

class ClientConnection;

// The admission rules, as the options give them.
struct AdmissionRules {
    AdmissionRules() : maxConnections(1), dropOldest(false), holdOffWhenFull(true) {}

    uint32 maxConnections;
    bool dropOldest;
    bool holdOffWhenFull;
};

// The admitted connections in admission order (the first is the oldest), and the owner each
// hands itself back to when its thread ends. Connections in their handshake are not here: the
// pending table holds them until it admits them here.
//
// Made by the Server, but a separate object so that it can outlive it: connection threads
// reach only this object and the watcher once they run, never the Server. Shutdown, whole
// story, in server/RunServer.h.
//
// The lock guards the entries and the lifetime of every connection in them: a connection is
// destroyed only by RemoveClient, under the lock. Count and At expect the caller to hold
// Lock(); every other method takes it itself.
class ClientRegistry : public ClientOwner {
public:
    enum Decision { Admit, Refuse, Wait };

    ClientRegistry();
    // Deletes the entries, not the connections they point to.
    virtual ~ClientRegistry();

    CriticalSection* Lock() { return &listLock; }

    // Admitted connections, those told to stop but not ended yet included.
    uint32 Count() const { return count; }
    // index < Count().
    ClientConnection* At(uint32 index) const { return entries[index]; }

    // Any thread: the rules Decide applies from now on.
    void SetRules(const AdmissionRules& rules);
    // Any thread: whether a newcomer must wait before it is even greeted (full, with
    // hold-off, without dropping the oldest).
    bool HoldsOff();
    // The pending table, for a viewer whose handshake is complete, in the order handshakes
    // completed: Admit; Refuse when full without hold-off (logged) or closed; Wait while full
    // with hold-off (mayWait) until a connection has left. With dropOldest it always admits.
    Decision Decide(bool mayWait);
    // Adds an admitted connection and broadcasts "connected"; false when closed or without
    // memory (the caller then destroys it). With dropOldest, when maxConnections are there
    // and not told to stop, the oldest of them is told now, in the same step: no more than
    // maxConnections stay once those told have ended.
    bool Register(ClientConnection* connection);
    // Destroys the connection if it is admitted and erases it; broadcasts "no viewer" once no
    // connection is admitted; wakes whoever waits for a change.
    virtual void RemoveClient(ClientConnection* connection);

    // A socket to wake (SocketWake) whenever a connection leaves: the pending table's waker,
    // so that a held-off viewer is admitted at once. SocketNone: none. Set before connections
    // run.
    void SetLeaveWaker(SocketHandle waker);

    // Any thread: ClientConnection::Stop on every connection, or on the oldest one not
    // already told to stop.
    void StopAll();
    void StopOldest();
    // Any thread: refuse every later Register.
    void Close();
    // Any thread: waits until no connection is left, sleeping until one leaves; false when
    // timeoutMs passed first.
    bool WaitUntilEmpty(uint32 timeoutMs);
    uint32 Live();

private:
    ClientRegistry(const ClientRegistry&);
    ClientRegistry& operator=(const ClientRegistry&);

    bool Append(ClientConnection* connection);
    void Erase(uint32 index);

    CriticalSection listLock;
    Signal left;  // set whenever a connection leaves
    ClientConnection** entries;
    uint32 count;
    uint32 capacity;
    AdmissionRules rules;
    bool closed;
    SocketHandle leaveWaker;
};

#endif
