#include "server/BroadcastClientConnected.h"

#include "platform/Broadcast.h"

namespace {

BroadcastWatcher watcherFunction = 0;
void* watcherContext = 0;

}  // namespace

void BroadcastClientConnected(bool connected)
{
    PlatformBroadcastClientConnected(connected);
    if (watcherFunction != 0)
        watcherFunction(connected, watcherContext);
}

void SetBroadcastWatcher(BroadcastWatcher watcher, void* context)
{
    watcherFunction = watcher;
    watcherContext = context;
}
