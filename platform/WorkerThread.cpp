#include "platform/WorkerThread.h"

WorkerThread::WorkerThread(int32 priority)
{
    thread.Create(&WorkerThread::Entry, this, priority);
}

WorkerThread::~WorkerThread()
{
}

void WorkerThread::Start()
{
    thread.Start();
}

bool WorkerThread::Wait(uint32 timeoutMs)
{
    return thread.Wait(timeoutMs);
}

uint32 WorkerThread::Entry(void* self)
{
    // Run may destroy the object: nothing of it is touched after the call.
    return static_cast<WorkerThread*>(self)->Run();
}
