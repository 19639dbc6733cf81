#include "platform/Clock.h"

#include "platform/win32/Target.h"

#include <windows.h>

namespace {

typedef DWORD(WINAPI* TimeGetTime)();

HMODULE Module(TimerLibrary library)
{
    return reinterpret_cast<HMODULE>(library);
}

}  // namespace

uint32 TickCountMs()
{
    return GetTickCount();
}

void SleepMs(uint32 ms)
{
    Sleep(ms);
}

TimerLibrary TimerLibraryLoad()
{
#if VTS_WIN32_DESKTOP
    // Desktop Windows has no mmtimer.dll; its timeGetTime lives in winmm.
    return reinterpret_cast<TimerLibrary>(LoadLibraryW(L"winmm.dll"));
#else
    return reinterpret_cast<TimerLibrary>(LoadLibraryW(L"mmtimer.dll"));
#endif
}

TimerFunction TimerLibraryFind(TimerLibrary library)
{
    if (library == 0) {
        return 0;
    }
#if VTS_WIN32_DESKTOP
    // The desktop's GetProcAddress takes only a narrow name.
    return reinterpret_cast<TimerFunction>(GetProcAddress(Module(library), "timeGetTime"));
#else
    return reinterpret_cast<TimerFunction>(GetProcAddressW(Module(library), L"timeGetTime"));
#endif
}

void TimerLibraryFree(TimerLibrary library)
{
    if (library != 0) {
        FreeLibrary(Module(library));
    }
}

uint32 TimerRead(TimerFunction function)
{
    return reinterpret_cast<TimeGetTime>(function)();
}
