#include "platform/MillisecondClock.h"

MillisecondClock* MillisecondClock::current = 0;

MillisecondClock::MillisecondClock()
    : function(0), library(TimerLibraryLoad()), keepLoaded(false)
{
    function = TimerLibraryFind(library);
    if (current == 0) {
        current = this;
    }
}

MillisecondClock::~MillisecondClock()
{
    if (keepLoaded) {
        return;
    }
    if (current == this) {
        current = 0;
    }
    TimerLibraryFree(library);
}

uint32 MillisecondClock::Now()
{
    if (current != 0 && current->function != 0) {
        return TimerRead(current->function);
    }
    return TickCountMs();
}
