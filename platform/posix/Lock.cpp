#include "platform/Lock.h"

#include <pthread.h>

namespace {

typedef char StaticCheckLockFits[sizeof(pthread_mutex_t) <= 64 ? 1 : -1];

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
    pthread_mutex_lock(Mutex(&storage));
}

void Lock::Leave()
{
    pthread_mutex_unlock(Mutex(&storage));
}
