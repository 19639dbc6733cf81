#include "ui/posix/ChannelWatchers.h"

#include <pthread.h>
#include <sys/socket.h>

namespace {

// Statically initialised, so a broadcast during start-up or teardown finds a usable lock.
pthread_mutex_t watchersLock = PTHREAD_MUTEX_INITIALIZER;
int watchers[ChannelWatchers::MaxWatchers];
uint32 watcherCount = 0;

class WatchersGuard {
public:
    WatchersGuard() { pthread_mutex_lock(&watchersLock); }
    ~WatchersGuard() { pthread_mutex_unlock(&watchersLock); }
};

}  // namespace

bool ChannelWatchers::Add(int socket)
{
    WatchersGuard guard;
    if (watcherCount >= MaxWatchers)
        return false;
    watchers[watcherCount++] = socket;
    return true;
}

void ChannelWatchers::Remove(int socket)
{
    WatchersGuard guard;
    for (uint32 i = 0; i < watcherCount; ++i) {
        if (watchers[i] == socket) {
            watchers[i] = watchers[--watcherCount];
            return;
        }
    }
}

void ChannelWatchers::Post(const ChannelRecord& record)
{
    uint8 wire[ChannelMaxRecordSize];
    uint32 length = EncodeChannelRecord(record, wire);
    if (length == 0)
        return;
    WatchersGuard guard;
    for (uint32 i = 0; i < watcherCount; ++i) {
        ssize_t sent = send(watchers[i], wire, length, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent != static_cast<ssize_t>(length))
            shutdown(watchers[i], SHUT_RDWR);
    }
}

bool ChannelWatchers::Send(int socket, const ChannelRecord& record)
{
    uint8 wire[ChannelMaxRecordSize];
    uint32 length = EncodeChannelRecord(record, wire);
    if (length == 0)
        return false;
    WatchersGuard guard;
    return send(socket, wire, length, MSG_DONTWAIT | MSG_NOSIGNAL) == static_cast<ssize_t>(length);
}

void ChannelWatchers::PostClientConnected(bool connected)
{
    Post(MakeChannelRecord(ChannelClientConnected, connected ? 1 : 0, 0));
}
