#include "platform/Thread.h"

#include <errno.h>
#include <new>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

// A posix thread cannot be created suspended: it waits at a gate until Start opens it, or
// until the owner goes away, which cancels the body. The record is shared by the owner and
// the thread and freed by whichever lets go last; the thread is detached, so nobody joins it.
struct ThreadRecord {
    enum Gate { Closed, Open, Cancelled };

    pthread_mutex_t mutex;
    pthread_cond_t changed;
    Gate gate;
    bool finished;
    int references;
    ThreadBody body;
    void* argument;
    int32 priority;
};

namespace {

uint32 nextThreadId = 0;

void DestroyRecord(ThreadRecord* record)
{
    pthread_cond_destroy(&record->changed);
    pthread_mutex_destroy(&record->mutex);
    delete record;
}

// Drops one reference; the caller holds the mutex, which this releases.
void LetGo(ThreadRecord* record)
{
    bool last = --record->references == 0;
    pthread_mutex_unlock(&record->mutex);
    if (last) {
        DestroyRecord(record);
    }
}

void* ThreadEntry(void* argument)
{
    ThreadRecord* record = static_cast<ThreadRecord*>(argument);
    pthread_mutex_lock(&record->mutex);
    while (record->gate == ThreadRecord::Closed) {
        pthread_cond_wait(&record->changed, &record->mutex);
    }
    bool run = record->gate == ThreadRecord::Open;
    pthread_mutex_unlock(&record->mutex);

    if (run) {
        if (record->priority != 0) {
            // Raising the priority needs privileges; a refusal leaves the default.
            setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), record->priority);
        }
        record->body(record->argument);
    }

    pthread_mutex_lock(&record->mutex);
    record->finished = true;
    pthread_cond_broadcast(&record->changed);
    LetGo(record);
    return 0;
}

}  // namespace

Thread::Thread() : record(0), id(0)
{
}

Thread::~Thread()
{
    if (record == 0) {
        return;
    }
    pthread_mutex_lock(&record->mutex);
    if (record->gate == ThreadRecord::Closed) {
        record->gate = ThreadRecord::Cancelled;
        pthread_cond_broadcast(&record->changed);
    }
    LetGo(record);
}

bool Thread::Create(ThreadBody body, void* argument, int32 priority)
{
    if (record != 0) {
        return false;
    }
    ThreadRecord* created = new (std::nothrow) ThreadRecord;
    if (created == 0) {
        return false;
    }
    created->gate = ThreadRecord::Closed;
    created->finished = false;
    created->references = 2;
    created->body = body;
    created->argument = argument;
    created->priority = priority;
    pthread_mutex_init(&created->mutex, 0);
    pthread_condattr_t conditionAttributes;
    pthread_condattr_init(&conditionAttributes);
    pthread_condattr_setclock(&conditionAttributes, CLOCK_MONOTONIC);
    pthread_cond_init(&created->changed, &conditionAttributes);
    pthread_condattr_destroy(&conditionAttributes);

    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    int result = pthread_create(&thread, &attributes, ThreadEntry, created);
    pthread_attr_destroy(&attributes);
    if (result != 0) {
        DestroyRecord(created);
        return false;
    }
    record = created;
    id = __atomic_add_fetch(&nextThreadId, 1, __ATOMIC_RELAXED);
    return true;
}

void Thread::Start()
{
    if (record == 0) {
        return;
    }
    pthread_mutex_lock(&record->mutex);
    if (record->gate == ThreadRecord::Closed) {
        record->gate = ThreadRecord::Open;
        pthread_cond_broadcast(&record->changed);
    }
    pthread_mutex_unlock(&record->mutex);
}

bool Thread::Wait(uint32 timeoutMs)
{
    if (record == 0) {
        return false;
    }
    pthread_mutex_lock(&record->mutex);
    if (timeoutMs == WaitForever) {
        while (!record->finished) {
            pthread_cond_wait(&record->changed, &record->mutex);
        }
    } else {
        timespec deadline;
        clock_gettime(CLOCK_MONOTONIC, &deadline);
        deadline.tv_sec += timeoutMs / 1000;
        deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
        if (deadline.tv_nsec >= 1000000000L) {
            deadline.tv_sec += 1;
            deadline.tv_nsec -= 1000000000L;
        }
        while (!record->finished) {
            if (pthread_cond_timedwait(&record->changed, &record->mutex, &deadline) == ETIMEDOUT) {
                break;
            }
        }
    }
    bool finished = record->finished;
    pthread_mutex_unlock(&record->mutex);
    return finished;
}
