#include "auth/AuthThrottle.h"

#include <string.h>

namespace {

uint32 RefusalAfter(uint32 failures)
{
    const uint32 doublings = failures - AuthThrottle::FailuresBeforeRefusal;
    const uint32 longest = AuthThrottle::LongestRefusalMs;
    // 10 s doubled six times is past the longest already; no shift may run out of bits.
    if (doublings >= 6)
        return longest;
    const uint32 ms = static_cast<uint32>(AuthThrottle::FirstRefusalMs) << doublings;
    return ms < longest ? ms : longest;
}

} // namespace

AuthThrottle::AuthThrottle(ClockFunction clock, int32 capacity)
    : clock(clock), capacity(capacity), looks(0)
{
    if (this->capacity < 1 || this->capacity > MaxCapacity)
        this->capacity = MaxCapacity;
    for (int32 i = 0; i < MaxCapacity; ++i)
        entries[i].used = false;
}

AuthThrottle::~AuthThrottle()
{
}

void AuthThrottle::AddressFromText(const wchar_t* text, char address[AddressSize])
{
    int32 i = 0;
    for (; i < AddressSize - 1 && text[i] != L'\0'; ++i) {
        const wchar_t c = text[i];
        address[i] = (c > 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
    }
    address[i] = '\0';
}

AuthThrottle::Entry* AuthThrottle::Find(const char* address)
{
    for (int32 i = 0; i < capacity; ++i) {
        if (entries[i].used && strncmp(entries[i].address, address, AddressSize - 1) == 0)
            return &entries[i];
    }
    return 0;
}

AuthThrottle::Entry* AuthThrottle::Add(const char* address)
{
    Entry* entry = 0;
    for (int32 i = 0; i < capacity && entry == 0; ++i) {
        if (!entries[i].used)
            entry = &entries[i];
    }
    if (entry == 0)
        entry = Evictable();
    if (entry == 0)
        return 0;
    int32 i = 0;
    for (; i < AddressSize - 1 && address[i] != '\0'; ++i)
        entry->address[i] = address[i];
    entry->address[i] = '\0';
    entry->failures = 0;
    entry->refusedFrom = 0;
    entry->refusalMs = 0;
    entry->refused = 0;
    entry->lastSeen = ++looks;
    entry->used = true;
    return entry;
}

AuthThrottle::Entry* AuthThrottle::Evictable()
{
    Entry* oldest = 0;
    for (int32 i = 0; i < capacity; ++i) {
        Entry* entry = &entries[i];
        if (RemainingMs(entry) == 0 && (oldest == 0 || entry->lastSeen < oldest->lastSeen))
            oldest = entry;
    }
    return oldest;
}

bool AuthThrottle::IsFullOfRefusals()
{
    ScopedLock hold(&lock);
    for (int32 i = 0; i < capacity; ++i) {
        if (!entries[i].used || RemainingMs(&entries[i]) == 0)
            return false;
    }
    return true;
}

uint32 AuthThrottle::RemainingMs(Entry* entry)
{
    if (entry->refusalMs == 0)
        return 0;
    // Elapsed time, so that a wrap of the clock neither ends nor prolongs a refusal.
    const uint32 elapsed = clock() - entry->refusedFrom;
    if (elapsed >= entry->refusalMs) {
        // Over: forgotten now, so that a far later wrap of the clock cannot bring it back.
        entry->refusalMs = 0;
        return 0;
    }
    return entry->refusalMs - elapsed;
}

void AuthThrottle::Describe(const Entry* entry, uint32 remainingMs, Refusal* refusal)
{
    if (refusal == 0)
        return;
    refusal->remainingMs = remainingMs;
    refusal->failures = entry != 0 ? entry->failures : 0;
    refusal->refused = entry != 0 && remainingMs > 0 ? entry->refused : 0;
}

bool AuthThrottle::WorthLogging(const Refusal& refusal)
{
    return refusal.refused > 0 && (refusal.refused & (refusal.refused - 1)) == 0;
}

bool AuthThrottle::IsRefused(const char* address, Refusal* refusal)
{
    ScopedLock hold(&lock);
    Entry* entry = Find(address);
    uint32 remaining = 0;
    if (entry != 0) {
        entry->lastSeen = ++looks;
        remaining = RemainingMs(entry);
        if (remaining > 0 && entry->refused < 0xFFFFFFFFu)
            ++entry->refused;
    }
    Describe(entry, remaining, refusal);
    return remaining > 0;
}

AuthThrottle::Verdict AuthThrottle::Judge(const char* address, bool right, Refusal* refusal)
{
    ScopedLock hold(&lock);
    Entry* entry = Find(address);
    if (entry != 0) {
        entry->lastSeen = ++looks;
        const uint32 remaining = RemainingMs(entry);
        if (remaining > 0) {
            if (entry->refused < 0xFFFFFFFFu)
                ++entry->refused;
            Describe(entry, remaining, refusal);
            return Refused;
        }
    }
    if (right) {
        if (entry != 0)
            entry->used = false;
        Describe(0, 0, refusal);
        return Admitted;
    }
    if (entry == 0)
        entry = Add(address);
    if (entry == 0) {
        Describe(0, 0, refusal);
        return Untracked;
    }
    if (entry->failures < 0xFFFFFFFFu)
        ++entry->failures;
    uint32 remaining = 0;
    if (entry->failures >= FailuresBeforeRefusal) {
        entry->refusedFrom = clock();
        entry->refusalMs = RefusalAfter(entry->failures);
        entry->refused = 0;
        remaining = entry->refusalMs;
    }
    Describe(entry, remaining, refusal);
    return Failed;
}

uint32 AuthThrottle::Failures(const char* address)
{
    ScopedLock hold(&lock);
    Entry* entry = Find(address);
    return entry != 0 ? entry->failures : 0;
}

int32 AuthThrottle::EntryCount()
{
    ScopedLock hold(&lock);
    int32 count = 0;
    for (int32 i = 0; i < capacity; ++i) {
        if (entries[i].used)
            ++count;
    }
    return count;
}
