#ifndef VTS_PLATFORM_THREAD_H
#define VTS_PLATFORM_THREAD_H

#include "platform/Types.h"

// Waits without a time limit (the platform's INFINITE).
const uint32 WaitForever = 0xFFFFFFFFu;

// The body a thread runs; its result becomes the thread's exit code.
typedef uint32 (*ThreadBody)(void* argument);

struct ThreadRecord;  // the backend's record of one thread

// One platform thread, created suspended. Owned by one object (a WorkerThread); its methods are
// called by the owner's threads, one at a time, never concurrently.
class Thread {
public:
    Thread();
    // Closes the handle. A running thread goes on; a thread that was never started is released
    // without running its body.
    ~Thread();

    // Creates the thread suspended. A non-zero priority is the platform's priority value
    // (posix: a nice value). False when the thread could not be created.
    bool Create(ThreadBody body, void* argument, int32 priority);
    // Lets the thread run its body. Called at most once; nothing happens without a thread.
    void Start();
    // True only when the thread ended within timeoutMs (WaitForever: no limit); false at once
    // without a thread.
    bool Wait(uint32 timeoutMs);
    // The platform's thread identifier; 0 without a thread.
    uint32 Id() const { return id; }

private:
    Thread(const Thread&);
    Thread& operator=(const Thread&);

    ThreadRecord* record;
    uint32 id;
};

#endif
