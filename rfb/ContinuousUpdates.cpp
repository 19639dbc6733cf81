#include "rfb/ContinuousUpdates.h"

ContinuousUpdates::ContinuousUpdates() : enabled(false), area(MakeRect(0, 0, 0, 0)), fencesInFlight(0)
{
}

void ContinuousUpdates::Enable(const Rect& wanted)
{
    enabled = true;
    area = wanted;
}

void ContinuousUpdates::Disable()
{
    enabled = false;
}

bool ContinuousUpdates::MaySend(uint32 queuedBytes) const
{
    return fencesInFlight < MaxFencesInFlight && queuedBytes <= MaxQueuedBytes;
}

void ContinuousUpdates::UpdateSent(bool usingFences)
{
    if (usingFences) {
        ++fencesInFlight;
    }
}

void ContinuousUpdates::FenceReturned()
{
    if (fencesInFlight > 0) {
        --fencesInFlight;
    }
}
