#ifndef VTS_NET_NAMELOOKUP_H
#define VTS_NET_NAMELOOKUP_H

#include "platform/AtomicFlag.h"
#include "platform/Socket.h"
#include "platform/Types.h"

// A host name lookup with a deadline. The platform's resolver may block for as long as it
// likes (a name server that never answers), so it runs on a thread of its own, and the caller
// waits only as long as it chose. A lookup that outlives the wait is abandoned: its thread
// goes on alone with its own copy of the name and frees what it shares with the caller when
// it ends, however late that is.

// Resolves host to an IPv4 address in host byte order; false when it cannot. May block.
// SocketResolveIPv4 is one; tests give their own.
typedef bool (*NameResolver)(const char* host, uint32* address);

enum NameLookupResult {
    NameFound,
    // The resolver answered that it cannot resolve the name (or the name is too long).
    NameNotFound,
    // No answer within the deadline; the lookup has been abandoned.
    NameLookupTimedOut,
    // The stop flag was set first; the lookup has been abandoned.
    NameLookupStopped,
    // No memory or no thread for the lookup.
    NameLookupNoResources
};

// Longest host name taken, without the terminating zero (a DNS name is shorter still).
const uint32 NameLookupMaxHostLength = 255;
// How often the wait looks at the stop flag.
const uint32 NameLookupStopCheckMs = 100;

// Resolves host, waiting at most deadlineMs, and less when *stop (if not null) becomes set.
// A dotted address (four decimal numbers 0-255) is read at once, without a thread or the
// resolver. *address is set only for NameFound.
NameLookupResult LookUpName(const char* host, uint32 deadlineMs, const AtomicFlag* stop,
                            uint32* address, NameResolver resolver = SocketResolveIPv4);

// Plain dotted text, "a.b.c.d" with each part 0 to 255 in decimal, no leading zeros (which
// some resolvers read as octal); false for anything else, which is left to a resolver.
bool ParseDottedAddress(const char* text, uint32* address);

#endif
