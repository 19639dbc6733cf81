#include "net/NameLookup.h"

#include "platform/Clock.h"
#include "platform/CriticalSection.h"
#include "platform/Signal.h"
#include "platform/WorkerThread.h"

#include <new>
#include <string.h>

namespace {

// One lookup: the thread that runs the resolver and the record it shares with its waiter. Both
// hold a reference; whichever lets go last frees it, so a waiter that gave up owes the thread
// nothing and a thread that ends late finds its record still there.
class LookupThread : public WorkerThread {
public:
    // Null when there is no memory or no thread; the thread has not been started.
    static LookupThread* Create(const char* host, uint32 length, NameResolver resolver)
    {
        LookupThread* lookup = new (std::nothrow) LookupThread(host, length, resolver);
        if (lookup != 0 && lookup->ThreadId() == 0) {
            // The thread was never created: it will never let go of its reference.
            delete lookup;
            lookup = 0;
        }
        return lookup;
    }

    virtual uint32 Run()
    {
        uint32 resolved = 0;
        const bool ok = resolver(host, &resolved);
        {
            ScopedLock guard(&lock);
            finished = true;
            found = ok;
            address = resolved;
        }
        answered.Set();
        // The last touch of this object by its own thread.
        LetGo();
        return 0;
    }

    // The waiter's side. True once the resolver has answered; *ok and *result then hold its
    // answer.
    bool Answer(bool* ok, uint32* result)
    {
        ScopedLock guard(&lock);
        *ok = found;
        *result = address;
        return finished;
    }

    // Waits at most ms for the answer.
    void WaitForAnswer(uint32 ms) { answered.Wait(ms); }

    // Drops one reference; the object may be gone when this returns.
    void LetGo()
    {
        bool last;
        {
            ScopedLock guard(&lock);
            last = --references == 0;
        }
        if (last) {
            delete this;
        }
    }

private:
    LookupThread(const char* name, uint32 length, NameResolver resolver)
        : WorkerThread(0), resolver(resolver), references(2), finished(false), found(false),
          address(0)
    {
        memcpy(host, name, length);
        host[length] = '\0';
    }
    virtual ~LookupThread() {}

    // The thread's own copy: the caller's text may be gone long before the resolver answers.
    char host[NameLookupMaxHostLength + 1];
    NameResolver resolver;
    CriticalSection lock;
    Signal answered;
    int32 references;  // under lock
    bool finished;     // under lock, with found and address
    bool found;
    uint32 address;
};

// The number a dotted part starts with at *text, advancing past it; false when there is none
// or it is no plain decimal 0 to 255.
bool ParsePart(const char** text, uint32* part)
{
    const char* p = *text;
    uint32 value = 0;
    uint32 digits = 0;
    while (*p >= '0' && *p <= '9' && digits < 4) {
        value = value * 10 + static_cast<uint32>(*p - '0');
        ++digits;
        ++p;
    }
    if (digits == 0 || digits > 3 || value > 255 || (digits > 1 && **text == '0')) {
        return false;
    }
    *text = p;
    *part = value;
    return true;
}

}  // namespace

bool ParseDottedAddress(const char* text, uint32* address)
{
    if (text == 0) {
        return false;
    }
    uint32 result = 0;
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            if (*text != '.') {
                return false;
            }
            ++text;
        }
        uint32 part = 0;
        if (!ParsePart(&text, &part)) {
            return false;
        }
        result = (result << 8) | part;
    }
    if (*text != '\0') {
        return false;
    }
    *address = result;
    return true;
}

NameLookupResult LookUpName(const char* host, uint32 deadlineMs, const AtomicFlag* stop,
                            uint32* address, NameResolver resolver)
{
    if (ParseDottedAddress(host, address)) {
        return NameFound;
    }
    if (host == 0 || host[0] == '\0' || resolver == 0) {
        return NameNotFound;
    }
    const size_t length = strlen(host);
    if (length > NameLookupMaxHostLength) {
        return NameNotFound;
    }
    // No thread for an answer nobody will wait for.
    if (stop != 0 && stop->Get()) {
        return NameLookupStopped;
    }
    LookupThread* lookup = LookupThread::Create(host, static_cast<uint32>(length), resolver);
    if (lookup == 0) {
        return NameLookupNoResources;
    }
    lookup->Start();

    const uint32 start = TickCountMs();
    NameLookupResult result = NameLookupTimedOut;
    bool found = false;
    uint32 resolved = 0;
    for (;;) {
        if (lookup->Answer(&found, &resolved)) {
            result = found ? NameFound : NameNotFound;
            break;
        }
        if (stop != 0 && stop->Get()) {
            result = NameLookupStopped;
            break;
        }
        const uint32 elapsed = TickCountMs() - start;
        if (elapsed >= deadlineMs) {
            break;
        }
        const uint32 left = deadlineMs - elapsed;
        lookup->WaitForAnswer(left < NameLookupStopCheckMs ? left : NameLookupStopCheckMs);
    }
    // From here on the lookup, if still under way, is its thread's alone.
    lookup->LetGo();
    if (result == NameFound) {
        *address = resolved;
    }
    return result;
}
