#include "net/TlsCredentials.h"

#include <bearssl.h>
#include <cstring>
#include <new>

namespace {

void ClearBytes(void* bytes, size_t size)
{
    volatile uint8* p = static_cast<volatile uint8*>(bytes);
    for (size_t i = 0; i < size; ++i) {
        p[i] = 0;
    }
}

// Where a PEM object's bytes go: a bounded buffer that remembers an overflow.
struct PemSink {
    uint8* out;
    uint32 capacity;
    uint32 used;
    bool overflow;
};

void AppendPem(void* context, const void* data, size_t size)
{
    PemSink* sink = static_cast<PemSink*>(context);
    if (sink->overflow || size > sink->capacity - sink->used) {
        sink->overflow = true;
        return;
    }
    std::memcpy(sink->out + sink->used, data, size);
    sink->used += static_cast<uint32>(size);
}

bool LooksLikeDer(const uint8* bytes, uint32 size)
{
    return size > 0 && bytes[0] == 0x30;
}

typedef bool (*PemTake)(void* context, const uint8* der, uint32 size);

// Calls take for each PEM object named one of names; false on a malformed text, an object
// beyond capacity or a false from take. Each round consumes input or reads an event, so the
// loop ends within the text's length and its events.
bool ReadPem(const uint8* text, uint32 size, const char* const* names, uint32 nameCount,
             uint8* scratch, uint32 capacity, PemTake take, void* context)
{
    br_pem_decoder_context pem;
    br_pem_decoder_init(&pem);
    PemSink sink = {scratch, capacity, 0, false};
    bool inObject = false;
    bool wanted = false;
    uint32 offset = 0;
    // A final newline lets the decoder see the last line end.
    const uint8 newline = '\n';
    bool ended = false;
    for (;;) {
        size_t pushed = 0;
        if (offset < size) {
            pushed = br_pem_decoder_push(&pem, text + offset, size - offset);
            offset += static_cast<uint32>(pushed);
        } else if (!ended) {
            pushed = br_pem_decoder_push(&pem, &newline, 1);
            ended = pushed > 0;
        }
        const int event = br_pem_decoder_event(&pem);
        if (event == BR_PEM_BEGIN_OBJ) {
            const char* name = br_pem_decoder_name(&pem);
            wanted = false;
            for (uint32 i = 0; i < nameCount; ++i) {
                wanted = wanted || std::strcmp(name, names[i]) == 0;
            }
            sink.used = 0;
            sink.overflow = false;
            br_pem_decoder_setdest(&pem, wanted ? AppendPem : 0, wanted ? &sink : 0);
            inObject = true;
        } else if (event == BR_PEM_END_OBJ) {
            if (wanted && (sink.overflow || !take(context, scratch, sink.used))) {
                return false;
            }
            inObject = false;
            wanted = false;
        } else if (event == BR_PEM_ERROR) {
            return false;
        } else if (pushed == 0) {
            break;  // all of the text is in and no event is left
        }
    }
    return !inObject;
}

struct KeyTaker {
    uint8* out;
    uint32 capacity;
    uint32* size;
    uint32 taken;
};

bool TakeKey(void* context, const uint8* der, uint32 length)
{
    KeyTaker* taker = static_cast<KeyTaker*>(context);
    if (taker->taken > 0 || length > taker->capacity) {
        return false;  // one key only
    }
    std::memcpy(taker->out, der, length);
    *taker->size = length;
    ++taker->taken;
    return true;
}

void HexPair(uint8 byte, char* out)
{
    static const char Digits[] = "0123456789ABCDEF";
    out[0] = Digits[byte >> 4];
    out[1] = Digits[byte & 15];
}

}  // namespace

CertificateFingerprint FingerprintOf(const uint8* der, uint32 size)
{
    CertificateFingerprint result;
    uint8 hash[32];
    br_sha256_context sha;
    br_sha256_init(&sha);
    br_sha256_update(&sha, der, size);
    br_sha256_out(&sha, hash);
    for (uint32 i = 0; i < 32; ++i) {
        HexPair(hash[i], result.text + 3 * i);
        result.text[3 * i + 2] = i == 31 ? '\0' : ':';
    }
    return result;
}

TlsCredentials::TlsCredentials() : chainUsed(0), count(0), keySize(0), kind(NoKey) {}

TlsCredentials::~TlsCredentials()
{
    Clear();
}

void TlsCredentials::Clear()
{
    ClearBytes(key, sizeof key);
    keySize = 0;
    chainUsed = 0;
    count = 0;
    kind = NoKey;
}

bool TlsCredentials::TakeCertificate(void* self, const uint8* der, uint32 size)
{
    return static_cast<TlsCredentials*>(self)->AddCertificate(der, size);
}

bool TlsCredentials::AddCertificate(const uint8* der, uint32 size)
{
    if (count == MaxCertificates || size == 0 || size > MaxChainSize - chainUsed) {
        return false;
    }
    br_x509_decoder_context decoder;
    br_x509_decoder_init(&decoder, 0, 0);
    br_x509_decoder_push(&decoder, der, size);
    if (br_x509_decoder_last_error(&decoder) != 0 || br_x509_decoder_get_pkey(&decoder) == 0) {
        return false;
    }
    std::memcpy(chain + chainUsed, der, size);
    offsets[count] = chainUsed;
    sizes[count] = size;
    chainUsed += size;
    ++count;
    return true;
}

bool TlsCredentials::Load(const uint8* certificate, uint32 certificateSize, const uint8* keyBytes,
                          uint32 keyBytesSize, const char** error)
{
    Clear();
    *error = 0;
    // The certificates.
    if (LooksLikeDer(certificate, certificateSize)) {
        if (!AddCertificate(certificate, certificateSize)) {
            *error = "the certificate cannot be read";
        }
    } else {
        static const char* const Names[] = {"CERTIFICATE", "X509 CERTIFICATE"};
        uint8* scratch = new (std::nothrow) uint8[MaxChainSize];
        if (scratch == 0) {
            *error = "out of memory";
            return false;
        }
        if (!ReadPem(certificate, certificateSize, Names, 2, scratch, MaxChainSize,
                     TakeCertificate, this)) {
            *error = "the certificate file cannot be read (PEM, at most 4 certificates)";
        }
        delete[] scratch;
    }
    if (*error == 0 && count == 0) {
        *error = "no certificate found";
    }
    // The key.
    if (*error == 0) {
        if (LooksLikeDer(keyBytes, keyBytesSize)) {
            if (keyBytesSize > MaxKeySize) {
                *error = "the key is too long";
            } else {
                std::memcpy(key, keyBytes, keyBytesSize);
                keySize = keyBytesSize;
            }
        } else {
            static const char* const Names[] = {"PRIVATE KEY", "EC PRIVATE KEY", "RSA PRIVATE KEY"};
            KeyTaker taker = {key, MaxKeySize, &keySize, 0};
            uint8* scratch = new (std::nothrow) uint8[MaxKeySize];
            if (scratch == 0) {
                *error = "out of memory";
            } else if (!ReadPem(keyBytes, keyBytesSize, Names, 3, scratch, MaxKeySize, TakeKey, &taker) ||
                       taker.taken != 1) {
                *error = "the key file cannot be read (one PEM private key)";
            }
            if (scratch != 0) {
                ClearBytes(scratch, MaxKeySize);
                delete[] scratch;
            }
        }
    }
    if (*error == 0) {
        br_skey_decoder_context decoder;
        br_skey_decoder_init(&decoder);
        br_skey_decoder_push(&decoder, key, keySize);
        const int type = br_skey_decoder_key_type(&decoder);
        if (br_skey_decoder_last_error(&decoder) != 0 || type == 0) {
            *error = "the key cannot be read (ECDSA or RSA, PKCS#8, SEC1 or PKCS#1)";
        } else {
            // The server's certificate must be for this key.
            br_x509_decoder_context cert;
            br_x509_decoder_init(&cert, 0, 0);
            br_x509_decoder_push(&cert, chain + offsets[0], sizes[0]);
            const br_x509_pkey* pkey = br_x509_decoder_get_pkey(&cert);
            if (pkey == 0 || (type == BR_KEYTYPE_EC) != (pkey->key_type == BR_KEYTYPE_EC)) {
                *error = "the certificate is not for the key";
            } else if (type == BR_KEYTYPE_EC) {
                const br_ec_private_key* ec = br_skey_decoder_get_ec(&decoder);
                br_ec_public_key pub;
                uint8 pubBytes[BR_EC_KBUF_PUB_MAX_SIZE];
                if (br_ec_compute_pub(br_ec_get_default(), &pub, pubBytes, ec) == 0 ||
                    pub.curve != pkey->key.ec.curve || pub.qlen != pkey->key.ec.qlen ||
                    std::memcmp(pub.q, pkey->key.ec.q, pub.qlen) != 0) {
                    *error = "the certificate is not for the key";
                }
                kind = EcKey;
            } else {
                const br_rsa_private_key* rsa = br_skey_decoder_get_rsa(&decoder);
                uint8 modulus[1024];
                const br_rsa_compute_modulus compute = br_rsa_compute_modulus_get_default();
                const size_t length = compute(0, rsa);
                if (length == 0 || length > sizeof modulus || compute(modulus, rsa) != length) {
                    *error = "the key cannot be read (ECDSA or RSA, PKCS#8, SEC1 or PKCS#1)";
                } else {
                    const uint8* n = pkey->key.rsa.n;
                    size_t nlen = pkey->key.rsa.nlen;
                    while (nlen > 0 && *n == 0) {
                        ++n;
                        --nlen;
                    }
                    const uint8* m = modulus;
                    size_t mlen = length;
                    while (mlen > 0 && *m == 0) {
                        ++m;
                        --mlen;
                    }
                    if (nlen != mlen || std::memcmp(n, m, nlen) != 0) {
                        *error = "the certificate is not for the key";
                    }
                }
                kind = RsaKey;
            }
        }
        ClearBytes(&decoder, sizeof decoder);
    }
    if (*error != 0) {
        Clear();
        return false;
    }
    return true;
}

const uint8* TlsCredentials::Certificate(uint32 index, uint32* size) const
{
    if (index >= count) {
        *size = 0;
        return 0;
    }
    *size = sizes[index];
    return chain + offsets[index];
}

const uint8* TlsCredentials::KeyDer(uint32* size) const
{
    *size = keySize;
    return key;
}

CertificateFingerprint TlsCredentials::Fingerprint() const
{
    if (count == 0) {
        CertificateFingerprint none;
        none.text[0] = '\0';
        return none;
    }
    return FingerprintOf(chain + offsets[0], sizes[0]);
}

uint32 TlsCredentials::CertificatePem(char* out, uint32 capacity) const
{
    if (count == 0) {
        return 0;
    }
    const size_t needed = br_pem_encode(0, chain + offsets[0], sizes[0], "CERTIFICATE",
                                        BR_PEM_LINE64);
    if (needed + 1 > capacity) {
        return 0;
    }
    return static_cast<uint32>(
        br_pem_encode(out, chain + offsets[0], sizes[0], "CERTIFICATE", BR_PEM_LINE64));
}
