#include "platform/Lock.h"

#include <pthread.h>

namespace {

typedef char StaticCheckLockFits[sizeof(pthread_mutex_t) <= 64 ? 1 : -1];

// Tries before a contended Enter sleeps. The locks are held for short spells; when many
// threads want one at once (viewers woken together), trying a little longer spares each a
// sleep and a wake-up through the scheduler.
const int SpinTries = 100;

pthread_mutex_t* Mutex(void* storage)
{
    return static_cast<pthread_mutex_t*>(storage);
}

}  // namespace

Lock::Lock()
{
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(Mutex(&storage), &attributes);
    pthread_mutexattr_destroy(&attributes);
}

Lock::~Lock()
{
    pthread_mutex_destroy(Mutex(&storage));
}

void Lock::Enter()
{
    for (int i = 0; i < SpinTries; ++i) {
        if (pthread_mutex_trylock(Mutex(&storage)) == 0) {
            return;
        }
    }
    pthread_mutex_lock(Mutex(&storage));
}

void Lock::Leave()
{
    pthread_mutex_unlock(Mutex(&storage));
}
