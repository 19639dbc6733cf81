#ifndef VTS_UI_POSIX_RUNNINGINSTANCE_H
#define VTS_UI_POSIX_RUNNINGINSTANCE_H

#include "platform/Types.h"

// The running instance is whoever serves the control channel as the same user. Main thread.

enum RunningInstanceState {
    NoInstance,      // nobody serves the channel
    OwnInstance,     // a server of this user does
    ForeignInstance  // a process of another user does: not an instance of ours
};

// Connects to the control channel to see who serves it; *foreignUser (when given) receives
// the serving user with ForeignInstance.
RunningInstanceState FindRunningInstance(uint32* foreignUser = 0);

// True when a server of this user serves the control channel.
bool IsAnotherInstanceRunning();

// Posts WM_CLOSE to the running instance over the channel without waiting for it to be taken;
// nothing happens when none runs. In a running server it reaches the program's own channel.
void CloseRunningInstance();

#endif
