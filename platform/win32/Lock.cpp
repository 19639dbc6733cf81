#include "platform/Lock.h"

#include <windows.h>

namespace {

typedef char StaticCheckLockFits[sizeof(CRITICAL_SECTION) <= 64 ? 1 : -1];

CRITICAL_SECTION* Section(void* storage)
{
    return static_cast<CRITICAL_SECTION*>(storage);
}

}  // namespace

// Critical sections are recursive by nature.
Lock::Lock()
{
    InitializeCriticalSection(Section(&storage));
}

Lock::~Lock()
{
    DeleteCriticalSection(Section(&storage));
}

void Lock::Enter()
{
    EnterCriticalSection(Section(&storage));
}

void Lock::Leave()
{
    LeaveCriticalSection(Section(&storage));
}
