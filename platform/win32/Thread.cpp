#include "platform/Thread.h"

#include <new>
#include <windows.h>

namespace {

// What the new thread needs to begin. Owned by the owner until the thread is resumed, then by
// the thread, which frees it before running the body.
struct StartRecord {
    ThreadBody body;
    void* argument;
    bool cancelled;
};

DWORD WINAPI ThreadEntry(LPVOID parameter)
{
    StartRecord* start = static_cast<StartRecord*>(parameter);
    ThreadBody body = start->body;
    void* argument = start->argument;
    bool cancelled = start->cancelled;
    delete start;
    if (cancelled) {
        return 0;
    }
    return body(argument);
}

}  // namespace

struct ThreadRecord {
    HANDLE handle;
    StartRecord* pending;  // until Start; afterwards the thread's
};

Thread::Thread() : record(0), id(0)
{
}

Thread::~Thread()
{
    if (record == 0) {
        return;
    }
    // The platform keeps a suspended thread alive after its handle is closed: resume it with
    // the cancel mark so it ends without running its body.
    if (record->pending != 0) {
        record->pending->cancelled = true;
        ResumeThread(record->handle);
    }
    CloseHandle(record->handle);
    delete record;
}

bool Thread::Create(ThreadBody body, void* argument, int32 priority)
{
    if (record != 0) {
        return false;
    }
    ThreadRecord* created = new (std::nothrow) ThreadRecord;
    StartRecord* start = new (std::nothrow) StartRecord;
    if (created == 0 || start == 0) {
        delete created;
        delete start;
        return false;
    }
    start->body = body;
    start->argument = argument;
    start->cancelled = false;
    DWORD threadId = 0;
    HANDLE handle = CreateThread(0, 0, ThreadEntry, start, CREATE_SUSPENDED, &threadId);
    if (handle == 0) {
        delete created;
        delete start;
        return false;
    }
    if (priority != 0) {
        SetThreadPriority(handle, priority);
    }
    created->handle = handle;
    created->pending = start;
    record = created;
    id = threadId;
    return true;
}

void Thread::Start()
{
    if (record == 0 || record->pending == 0) {
        return;
    }
    record->pending = 0;
    ResumeThread(record->handle);
}

bool Thread::Wait(uint32 timeoutMs)
{
    if (record == 0) {
        return false;
    }
    return WaitForSingleObject(record->handle, timeoutMs) == WAIT_OBJECT_0;
}
