#include "platform/Broadcast.h"

#include "ui/posix/ChannelRecord.h"
#include "ui/posix/ChannelWatchers.h"

// The host has no window broadcast: the watchers of the control channel take its place.
void PlatformBroadcastClientConnected(bool connected)
{
    ChannelWatchers::Post(MakeChannelRecord(ChannelClientConnected, connected ? 1 : 0, 0));
}
