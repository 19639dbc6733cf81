#include "platform/Broadcast.h"

namespace {

// Set before any thread that broadcasts starts, and never changed while they run.
BroadcastSink currentSink = 0;

}  // namespace

void PlatformSetBroadcastSink(BroadcastSink sink)
{
    currentSink = sink;
}

void PlatformBroadcastClientConnected(bool connected)
{
    if (currentSink != 0) {
        currentSink(connected);
    }
}
