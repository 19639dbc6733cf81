#include "platform/Signal.h"

#include <pthread.h>
#include <time.h>

namespace {

struct State {
    pthread_mutex_t mutex;
    pthread_cond_t condition;
    bool set;
};

typedef char StaticCheckSignalFits[sizeof(State) <= 128 ? 1 : -1];

State* Of(void* storage)
{
    return static_cast<State*>(storage);
}

}  // namespace

Signal::Signal()
{
    State* s = Of(&storage);
    pthread_mutex_init(&s->mutex, 0);
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    // Time-outs follow the monotonic clock, whatever the wall clock does.
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    pthread_cond_init(&s->condition, &attributes);
    pthread_condattr_destroy(&attributes);
    s->set = false;
}

Signal::~Signal()
{
    State* s = Of(&storage);
    pthread_cond_destroy(&s->condition);
    pthread_mutex_destroy(&s->mutex);
}

void Signal::Set()
{
    State* s = Of(&storage);
    pthread_mutex_lock(&s->mutex);
    s->set = true;
    pthread_cond_signal(&s->condition);
    pthread_mutex_unlock(&s->mutex);
}

bool Signal::Wait(uint32 timeoutMs)
{
    State* s = Of(&storage);
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += static_cast<time_t>(timeoutMs / 1000);
    deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_nsec -= 1000000000L;
        ++deadline.tv_sec;
    }
    pthread_mutex_lock(&s->mutex);
    while (!s->set) {
        if (pthread_cond_timedwait(&s->condition, &s->mutex, &deadline) != 0 && !s->set)
            break;
    }
    const bool was = s->set;
    s->set = false;
    pthread_mutex_unlock(&s->mutex);
    return was;
}
