#include "app/posix/RunningInstance.h"

#include "ui/ControlMessages.h"
#include "ui/posix/ControlChannel.h"

bool IsAnotherInstanceRunning()
{
    ControlChannel channel;
    return channel.Connect();
}

void CloseRunningInstance()
{
    // Posted, not sent: the caller may be the very thread that serves the channel, so it must
    // not wait for the answer.
    ControlChannel channel;
    if (channel.Connect())
        channel.Send(MakeChannelRecord(ControlMessageClose, 0, 0));
}
