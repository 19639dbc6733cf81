#ifndef VTS_PLATFORM_WORKERTHREAD_H
#define VTS_PLATFORM_WORKERTHREAD_H

#include "platform/Thread.h"
#include "platform/Types.h"

// Base of the program's own threads (the server's listener and each connection). The thread
// is created suspended by the constructor and runs Run from Start on. The object's owner calls
// Start and Wait; the object may be destroyed by its own thread at the end of Run provided
// nothing of it is touched afterwards.
class WorkerThread {
public:
    // A non-zero priority is set on the new thread; both users pass 0 (default priority).
    // A failed creation is not reported: Start then does nothing and Wait returns false.
    explicit WorkerThread(int32 priority);

    // The thread's body; its result becomes the thread's exit code.
    virtual uint32 Run() = 0;

    // Closes the thread handle; it neither stops nor waits for a running thread. A thread
    // that was never started never runs Run.
    virtual ~WorkerThread();

    // Lets the thread run. Called once.
    void Start();
    // True only if the thread ended within timeoutMs (WaitForever: no limit).
    bool Wait(uint32 timeoutMs);
    uint32 ThreadId() const { return thread.Id(); }

private:
    WorkerThread(const WorkerThread&);
    WorkerThread& operator=(const WorkerThread&);

    static uint32 Entry(void* self);

    Thread thread;
};

#endif
