#include "ui/posix/RunningInstance.h"

#include "ui/ControlMessages.h"
#include "ui/posix/ControlChannel.h"

RunningInstanceState FindRunningInstance(uint32* foreignUser)
{
    ControlChannel channel;
    ChannelPeer peer;
    if (channel.Connect(&peer))
        return OwnInstance;
    if (peer != ChannelForeignPeer)
        return NoInstance;
    if (foreignUser != 0)
        *foreignUser = channel.ForeignUser();
    return ForeignInstance;
}

bool IsAnotherInstanceRunning()
{
    return FindRunningInstance() == OwnInstance;
}

void CloseRunningInstance()
{
    // Posted, not sent: the caller may be the very thread that serves the channel, so it must
    // not wait for the answer.
    ControlChannel channel;
    if (channel.Connect())
        channel.Send(MakeChannelRecord(ControlMessageClose, 0, 0));
}
