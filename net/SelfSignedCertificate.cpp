#include "net/SelfSignedCertificate.h"

#include <bearssl.h>
#include <cstring>

#include "net/DerWriter.h"
#include "platform/Random.h"

namespace {

const uint8 EcdsaWithSha256[] = {0x06, 0x08, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x04, 0x03, 0x02};
const uint8 EcPublicKey[] = {0x06, 0x07, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x02, 0x01};
const uint8 Prime256v1[] = {0x06, 0x08, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x07};
const uint8 CommonName[] = {0x06, 0x03, 0x55, 0x04, 0x03};
const uint8 BasicConstraints[] = {0x06, 0x03, 0x55, 0x1D, 0x13};
const uint8 KeyUsage[] = {0x06, 0x03, 0x55, 0x1D, 0x0F};
const uint8 SubjectAltName[] = {0x06, 0x03, 0x55, 0x1D, 0x11};
// digitalSignature and keyCertSign: it signs its handshakes and, being its own issuer, itself.
const uint8 KeyUsageBits[] = {0x03, 0x02, 0x02, 0x84};
const uint8 True[] = {0x01, 0x01, 0xFF};
const char NotBefore[] = "000101000000Z";
const char NotAfter[] = "99991231235959Z";

void ClearBytes(void* bytes, size_t size)
{
    volatile uint8* p = static_cast<volatile uint8*>(bytes);
    for (size_t i = 0; i < size; ++i) {
        p[i] = 0;
    }
}

void WriteName(DerWriter* der, const char* name, uint32 length)
{
    der->Open(DerSequence);
    der->Open(DerSet);
    der->Open(DerSequence);
    der->Raw(CommonName, sizeof CommonName);
    der->Primitive(DerUtf8String, reinterpret_cast<const uint8*>(name), length);
    der->Close();
    der->Close();
    der->Close();
}

// Whether the name can stand as a DNS name in the subject's alternative names too.
bool IsHostName(const char* name, uint32 length)
{
    if (length == 0) {
        return false;
    }
    for (uint32 i = 0; i < length; ++i) {
        const char c = name[i];
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '-' || c == '.';
        if (!ok) {
            return false;
        }
    }
    return true;
}

void WriteExtensions(DerWriter* der, const char* name, uint32 length)
{
    der->Open(DerContext3);
    der->Open(DerSequence);

    der->Open(DerSequence);
    der->Raw(BasicConstraints, sizeof BasicConstraints);
    der->Raw(True, sizeof True);  // critical
    der->Open(DerOctetString);
    der->Open(DerSequence);
    der->Raw(True, sizeof True);  // cA: it is its own issuer, which viewers pin as their CA
    der->Close();
    der->Close();
    der->Close();

    der->Open(DerSequence);
    der->Raw(KeyUsage, sizeof KeyUsage);
    der->Raw(True, sizeof True);
    der->Open(DerOctetString);
    der->Raw(KeyUsageBits, sizeof KeyUsageBits);
    der->Close();
    der->Close();

    if (IsHostName(name, length)) {
        der->Open(DerSequence);
        der->Raw(SubjectAltName, sizeof SubjectAltName);
        der->Open(DerOctetString);
        der->Open(DerSequence);
        der->Primitive(0x82, reinterpret_cast<const uint8*>(name), length);  // dNSName
        der->Close();
        der->Close();
        der->Close();
    }

    der->Close();
    der->Close();
}

}  // namespace

bool MakeSelfSignedCertificate(const char* name, SelfSignedCertificate* out)
{
    out->certificateSize = 0;
    out->keySize = 0;
    char subject[SelfSignedCertificate::MaxNameLength + 1];
    uint32 length = 0;
    for (; name[length] != '\0' && length < SelfSignedCertificate::MaxNameLength; ++length) {
        const char c = name[length];
        subject[length] = (c >= 0x20 && c < 0x7F) ? c : '-';
    }
    subject[length] = '\0';

    uint8 seed[48];
    uint8 serial[16];
    if (!FillSecureRandom(seed, sizeof seed) || !FillSecureRandom(serial, sizeof serial)) {
        return false;
    }
    serial[0] = static_cast<uint8>((serial[0] & 0x7F) | 0x40);  // positive, never zero

    br_hmac_drbg_context drbg;
    br_hmac_drbg_init(&drbg, &br_sha256_vtable, seed, sizeof seed);
    ClearBytes(seed, sizeof seed);
    const br_ec_impl* ec = br_ec_get_default();
    br_ec_private_key secret;
    uint8 secretBytes[BR_EC_KBUF_PRIV_MAX_SIZE];
    if (br_ec_keygen(&drbg.vtable, ec, &secret, secretBytes, BR_EC_secp256r1) == 0) {
        ClearBytes(&drbg, sizeof drbg);
        return false;
    }
    ClearBytes(&drbg, sizeof drbg);
    br_ec_public_key pub;
    uint8 pubBytes[BR_EC_KBUF_PUB_MAX_SIZE];
    if (br_ec_compute_pub(ec, &pub, pubBytes, &secret) == 0) {
        ClearBytes(secretBytes, sizeof secretBytes);
        return false;
    }

    DerWriter der(out->certificate, sizeof out->certificate);
    der.Open(DerSequence);
    const uint32 tbsStart = der.Size();
    der.Open(DerSequence);
    der.Open(DerContext0);
    der.SmallInteger(2);  // v3
    der.Close();
    der.UnsignedInteger(serial, sizeof serial);
    der.Open(DerSequence);
    der.Raw(EcdsaWithSha256, sizeof EcdsaWithSha256);
    der.Close();
    WriteName(&der, subject, length);
    der.Open(DerSequence);
    der.Primitive(DerUtcTime, reinterpret_cast<const uint8*>(NotBefore), sizeof NotBefore - 1);
    der.Primitive(DerGeneralizedTime, reinterpret_cast<const uint8*>(NotAfter),
                  sizeof NotAfter - 1);
    der.Close();
    WriteName(&der, subject, length);
    der.Open(DerSequence);
    der.Open(DerSequence);
    der.Raw(EcPublicKey, sizeof EcPublicKey);
    der.Raw(Prime256v1, sizeof Prime256v1);
    der.Close();
    der.BitString(pub.q, static_cast<uint32>(pub.qlen));
    der.Close();
    WriteExtensions(&der, subject, length);
    der.Close();
    if (der.Failed()) {
        ClearBytes(secretBytes, sizeof secretBytes);
        return false;
    }

    uint8 hash[32];
    br_sha256_context sha;
    br_sha256_init(&sha);
    br_sha256_update(&sha, out->certificate + tbsStart, der.Size() - tbsStart);
    br_sha256_out(&sha, hash);
    uint8 signature[80];
    const size_t signatureSize =
        br_ecdsa_sign_asn1_get_default()(ec, &br_sha256_vtable, hash, &secret, signature);
    if (signatureSize == 0) {
        ClearBytes(secretBytes, sizeof secretBytes);
        return false;
    }
    der.Open(DerSequence);
    der.Raw(EcdsaWithSha256, sizeof EcdsaWithSha256);
    der.Close();
    der.BitString(signature, static_cast<uint32>(signatureSize));
    der.Close();

    DerWriter key(out->key, sizeof out->key);
    key.Open(DerSequence);
    key.SmallInteger(1);
    key.Primitive(DerOctetString, secret.x, static_cast<uint32>(secret.xlen));
    key.Open(DerContext0);
    key.Raw(Prime256v1, sizeof Prime256v1);
    key.Close();
    key.Open(DerContext1);
    key.BitString(pub.q, static_cast<uint32>(pub.qlen));
    key.Close();
    key.Close();
    ClearBytes(secretBytes, sizeof secretBytes);
    if (!der.Complete() || !key.Complete()) {
        ClearBytes(out->key, sizeof out->key);
        return false;
    }
    out->certificateSize = der.Size();
    out->keySize = key.Size();
    return true;
}
