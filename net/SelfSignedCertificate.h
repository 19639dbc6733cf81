#ifndef VTS_NET_SELFSIGNEDCERTIFICATE_H
#define VTS_NET_SELFSIGNEDCERTIFICATE_H

#include "platform/Types.h"

// The device's own TLS identity as made at its first start with TLS: a new ECDSA P-256 key
// and a self-signed X.509 v3 certificate for it (subject and issuer CN = the device name,
// a random serial, valid from 2000 to the end of 9999 so that neither a device clock that
// was reset nor a long service life makes it invalid, signed ECDSA-SHA256).
struct SelfSignedCertificate {
    enum { MaxCertificateSize = 1024, MaxKeySize = 160, MaxNameLength = 64 };

    uint8 certificate[MaxCertificateSize];  // DER
    uint32 certificateSize;
    uint8 key[MaxKeySize];  // the private key as a DER ECPrivateKey
    uint32 keySize;
};

// Makes a new key and certificate with randomness from the platform's secure source. The
// name is cut to MaxNameLength characters; characters outside printable ASCII become '-'.
// False when no randomness could be had or the key could not be made.
bool MakeSelfSignedCertificate(const char* name, SelfSignedCertificate* out);

#endif
