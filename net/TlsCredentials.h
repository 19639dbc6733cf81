#ifndef VTS_NET_TLSCREDENTIALS_H
#define VTS_NET_TLSCREDENTIALS_H

#include "platform/Types.h"

// SHA-256 of a certificate as 32 pairs of hex digits joined by colons, and the zero.
struct CertificateFingerprint {
    char text[96];
};

// The server's TLS identity: a certificate chain (the server's own first) and its private
// key (ECDSA on any curve BearSSL knows, or RSA), both held as DER. Everything is parsed with
// bounds: a chain of at most MaxCertificates in MaxChainSize bytes, a key of at most
// MaxKeySize bytes; the inputs are the user's files or the store, never trusted.
class TlsCredentials {
public:
    enum { MaxChainSize = 16384, MaxCertificates = 4, MaxKeySize = 4096, MaxPemSize = 24576 };
    enum KeyKind { NoKey, EcKey, RsaKey };

    TlsCredentials();
    ~TlsCredentials();  // clears the key

    // certificate: PEM (CERTIFICATE blocks) or one DER certificate; key: PEM (PRIVATE KEY,
    // EC PRIVATE KEY, RSA PRIVATE KEY) or DER in any of those forms. The server's certificate
    // must carry the key's public half. False with a reason in *error (a fixed text); what
    // was held before is then cleared.
    bool Load(const uint8* certificate, uint32 certificateSize, const uint8* key,
              uint32 keySize, const char** error);

    bool Usable() const { return kind != NoKey; }
    KeyKind Kind() const { return kind; }
    uint32 CertificateCount() const { return count; }
    const uint8* Certificate(uint32 index, uint32* size) const;
    const uint8* KeyDer(uint32* size) const;

    // Of the server's own certificate; empty text when none is held.
    CertificateFingerprint Fingerprint() const;
    // The server's own certificate as PEM text with a terminating zero; the length, 0 when
    // it does not fit capacity or none is held.
    uint32 CertificatePem(char* out, uint32 capacity) const;

private:
    TlsCredentials(const TlsCredentials&);
    TlsCredentials& operator=(const TlsCredentials&);

    void Clear();
    bool AddCertificate(const uint8* der, uint32 size);
    static bool TakeCertificate(void* self, const uint8* der, uint32 size);

    uint8 chain[MaxChainSize];
    uint32 chainUsed;
    uint32 offsets[MaxCertificates];
    uint32 sizes[MaxCertificates];
    uint32 count;
    uint8 key[MaxKeySize];
    uint32 keySize;
    KeyKind kind;
};

// The fingerprint of one DER certificate.
CertificateFingerprint FingerprintOf(const uint8* der, uint32 size);

#endif
