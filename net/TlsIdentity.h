#ifndef VTS_NET_TLSIDENTITY_H
#define VTS_NET_TLSIDENTITY_H

#include "net/TlsCredentials.h"

// Where the served certificate and key came from.
enum TlsIdentitySource {
    TlsIdentityNone,  // none could be had
    TlsIdentityUser,  // given by the user
    TlsIdentityOwn,   // the device's own, kept from an earlier start
    TlsIdentityMade   // the device's own, made now and kept
};

// The server's TLS identity, looked for in this order:
//  - the user's PEM files named by the settings VTS_TLS_CERT and VTS_TLS_KEY (the host; both
//    must be set),
//  - the user's values "tlsusercert" and "tlsuserkey" (PEM or DER) in the password's key
//    (the device, where there is no environment),
//  - the device's own, the binary values "tlscert" and "tlskey" in the password's key,
//    which the store protects as it protects the password;
//  - with makeWhenMissing, a new self-signed one for the device name (a fixed name when the
//    platform has none), written there.
// A user's identity that cannot be read is an error, never replaced by the device's own.
// *error receives a fixed reason when the result is TlsIdentityNone.
TlsIdentitySource LoadTlsIdentity(TlsCredentials* out, bool makeWhenMissing, const char** error);

#endif
