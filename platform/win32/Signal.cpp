#include "platform/Signal.h"

#include <windows.h>

namespace {

HANDLE* Handle(void* storage)
{
    return static_cast<HANDLE*>(storage);
}

}  // namespace

// An auto-reset event; without one (no handles left) Wait only sleeps, so waiters poll.
Signal::Signal()
{
    *Handle(&storage) = CreateEvent(0, FALSE, FALSE, 0);
}

Signal::~Signal()
{
    if (*Handle(&storage) != 0)
        CloseHandle(*Handle(&storage));
}

void Signal::Set()
{
    if (*Handle(&storage) != 0)
        SetEvent(*Handle(&storage));
}

bool Signal::Wait(uint32 timeoutMs)
{
    if (*Handle(&storage) == 0) {
        Sleep(timeoutMs);
        return false;
    }
    return WaitForSingleObject(*Handle(&storage), timeoutMs) == WAIT_OBJECT_0;
}
