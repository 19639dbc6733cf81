#ifndef VTS_AUTH_AUTHTHROTTLE_H
#define VTS_AUTH_AUTHTHROTTLE_H

#include "platform/Clock.h"
#include "platform/Types.h"
#include "platform/CriticalSection.h"

// Makes password guessing slow. After FailuresBeforeRefusal failed VNC authentications from
// one address, that address is refused for FirstRefusalMs, twice as long after every further
// failure, at most LongestRefusalMs; a success clears its count.
//
// A response is judged and its outcome recorded in one step under the lock, so connections of
// one address that wait for their challenges at the same time get no more guesses than ones
// that come one after the other: once the limit is reached, every further response is refused
// unjudged until the refusal has run out. The table holds only addresses with failures, at most
// its capacity; when a new one finds it full, the least recently seen address that is not
// refused is forgotten. An address under refusal keeps its entry: were it dropped, a guesser
// could clear its own refusal by failing once from as many other addresses as the table holds.
// When every entry is refused, a new address's failure is not recorded (Untracked): only a
// pace over all addresses, which the caller keeps, can hold such guesses back.
//
// Owned by the server; any thread, every call takes the lock.
class AuthThrottle {
public:
    typedef uint32 (*ClockFunction)();

    enum {
        FailuresBeforeRefusal = 5,
        FirstRefusalMs = 10000,
        LongestRefusalMs = 600000,
        MaxCapacity = 256,
        AddressSize = 16  // a dotted IPv4 address and its NUL
    };

    enum Verdict {
        Admitted, // the right response
        Failed,   // a wrong response, now counted
        Refused,  // not judged: the address is refused at the moment
        Untracked // a wrong response not counted: every entry is an address under refusal,
                  // so only the caller's pace over all addresses holds this one back
    };

    // clock: milliseconds, wrapping at 2^32. capacity: 1 to MaxCapacity entries.
    explicit AuthThrottle(ClockFunction clock = TickCountMs, int32 capacity = MaxCapacity);
    virtual ~AuthThrottle();

    // What a refusal in force looks like at the moment.
    struct Refusal {
        uint32 remainingMs;  // 0: none in force
        uint32 failures;     // counted for the address
        uint32 refused;      // attempts refused since the refusal began, this one included
    };

    // True while address is refused; the attempt counts as refused. *refusal (when given)
    // receives its state.
    bool IsRefused(const char* address, Refusal* refusal = 0);
    // Records a response from address that was right or wrong, unless the address is refused.
    // *refusal (when given) receives the refusal in force now: the one that refused this
    // response, or the one this failure started.
    Verdict Judge(const char* address, bool right, Refusal* refusal = 0);

    // Whether a refused attempt is worth a log line: the first of a refusal and then at each
    // power of two, so that an address that hammers away cannot flood the log.
    static bool WorthLogging(const Refusal& refusal);

    // True when a failure from an address not in the table would go Untracked now: every
    // entry is taken by an address under refusal.
    bool IsFullOfRefusals();

    // What the table holds, for logs and tests.
    uint32 Failures(const char* address);
    int32 EntryCount();

    // The peer's address text in the table's form: printable ASCII, at most 15 characters.
    static void AddressFromText(const wchar_t* text, char address[AddressSize]);

private:
    struct Entry {
        char address[AddressSize];
        uint32 failures;
        uint32 refusedFrom; // clock value when the refusal began
        uint32 refusalMs;   // 0: not refused
        uint32 refused;     // attempts refused since the refusal began
        uint64 lastSeen;    // order of the last look at this address
        bool used;
    };

    AuthThrottle(const AuthThrottle&);
    AuthThrottle& operator=(const AuthThrottle&);

    Entry* Find(const char* address);
    Entry* Add(const char* address);  // null when every entry is refused
    Entry* Evictable();
    uint32 RemainingMs(Entry* entry);
    static void Describe(const Entry* entry, uint32 remainingMs, Refusal* refusal);

    ClockFunction clock;
    int32 capacity;
    uint64 looks;  // counts looks at the table: the order in which entries were seen
    Entry entries[MaxCapacity];
    CriticalSection lock;
};

#endif
