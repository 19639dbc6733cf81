#ifndef VTS_NET_BEARSSLIDENTITY_H
#define VTS_NET_BEARSSLIDENTITY_H

// Only for the BearSSL backend's own files: the rest of the program sees TlsLayer and
// ByteStream only.
#include <bearssl.h>

#include "net/TlsCredentials.h"

// The certificate chain and the decoded private key in BearSSL's forms, made once from the
// credentials and shared read-only by every session; it points into the credentials, which
// must outlive it.
struct BearSslIdentity {
    br_x509_certificate chain[TlsCredentials::MaxCertificates];
    size_t chainLength;
    br_skey_decoder_context key;  // holds the decoded key
    bool ec;
};

#endif
