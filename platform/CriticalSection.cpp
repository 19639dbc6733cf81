#include "platform/CriticalSection.h"

CriticalSection::CriticalSection()
{
}

CriticalSection::~CriticalSection()
{
}

void CriticalSection::Enter()
{
    lock.Enter();
}

void CriticalSection::Leave()
{
    lock.Leave();
}
