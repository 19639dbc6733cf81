#ifndef VTS_UI_POSIX_CHANNELWATCHERS_H
#define VTS_UI_POSIX_CHANNELWATCHERS_H

#include "platform/Types.h"
#include "ui/posix/ChannelRecord.h"

// The control-channel connections that asked for the broadcasts (ChannelWatch). One list for
// the process, since the broadcast is a free function that any thread may call. Thread-safe.
// The control window adds and removes its connections; it keeps ownership of the sockets.
class ChannelWatchers {
public:
    static const uint32 MaxWatchers = 16;

    // False when the list is full.
    static bool Add(int socket);
    // After this, Post no longer touches the socket, so its owner may close it.
    static void Remove(int socket);
    // Hands the record to every watcher without waiting. A watcher that cannot take the whole
    // record at once is shut down rather than sent a part of one, so that its stream stays
    // whole; its owner then sees the end of the connection.
    static void Post(const ChannelRecord& record);
    // One record to one channel socket, without waiting, under the lock Post takes, so that an
    // answer never interleaves with a broadcast. False unless all of it was handed over.
    static bool Send(int socket, const ChannelRecord& record);
    // The connected-state broadcast as a record to every watcher: the platform's broadcast
    // sink on the host.
    static void PostClientConnected(bool connected);
};

#endif
