#include "platform/posix/HostScreenSize.h"

#include <pthread.h>

namespace {

pthread_mutex_t sizeMutex = PTHREAD_MUTEX_INITIALIZER;
bool requested = false;
int32 requestedWidth = 0;
int32 requestedHeight = 0;

}  // namespace

bool RequestHostScreenSize(int32 width, int32 height)
{
    if (width < 1 || width > HostScreenSideMax || height < 1 || height > HostScreenSideMax)
        return false;
    pthread_mutex_lock(&sizeMutex);
    requested = true;
    requestedWidth = width;
    requestedHeight = height;
    pthread_mutex_unlock(&sizeMutex);
    return true;
}

void ForgetHostScreenSize()
{
    pthread_mutex_lock(&sizeMutex);
    requested = false;
    pthread_mutex_unlock(&sizeMutex);
}

bool RequestedHostScreenSize(int32* width, int32* height)
{
    pthread_mutex_lock(&sizeMutex);
    const bool set = requested;
    *width = requestedWidth;
    *height = requestedHeight;
    pthread_mutex_unlock(&sizeMutex);
    return set;
}
