#ifndef VTS_APP_POSIX_RUNNINGINSTANCE_H
#define VTS_APP_POSIX_RUNNINGINSTANCE_H

// The running instance is whoever serves the control channel. Main thread.

// True when a connect to the control channel succeeds.
bool IsAnotherInstanceRunning();

// Posts WM_CLOSE to the running instance over the channel without waiting for it to be taken;
// nothing happens when none runs. In a running server it reaches the program's own channel.
void CloseRunningInstance();

#endif
