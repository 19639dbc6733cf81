#include "net/TlsIdentity.h"

#include <new>

#include "net/SelfSignedCertificate.h"
#include "platform/DeviceName.h"
#include "platform/Settings.h"
#include "platform/Store.h"
#include "platform/UserFile.h"

namespace {

// The key the password is kept in.
const wchar_t KeyPath[] = L"SOFTWARE\\Tessaro\\VTS";
const wchar_t OwnCertificate[] = L"tlscert";
const wchar_t OwnKey[] = L"tlskey";
const wchar_t UserCertificate[] = L"tlsusercert";
const wchar_t UserKey[] = L"tlsuserkey";
const char FallbackName[] = "vtswce";

enum { PathSize = 1024 };

void ClearBytes(void* bytes, uint32 size)
{
    volatile uint8* p = static_cast<volatile uint8*>(bytes);
    for (uint32 i = 0; i < size; ++i) {
        p[i] = 0;
    }
}

// Two buffers of the largest text taken, released (the key's cleared) on every path.
struct Scratch {
    Scratch()
        : certificate(new (std::nothrow) uint8[TlsCredentials::MaxPemSize]),
          key(new (std::nothrow) uint8[TlsCredentials::MaxPemSize]), certificateSize(0),
          keySize(0)
    {
    }
    ~Scratch()
    {
        if (key != 0) {
            ClearBytes(key, TlsCredentials::MaxPemSize);
        }
        delete[] certificate;
        delete[] key;
    }
    bool Ok() const { return certificate != 0 && key != 0; }

    uint8* certificate;
    uint8* key;
    uint32 certificateSize;
    uint32 keySize;
};

// 1: found and read, 0: not there, -1: there but unreadable.
int32 QueryValue(StoreKey* key, const wchar_t* name, uint8* buffer, uint32* size)
{
    uint32 type = StoreTypeBinary;
    uint32 length = TlsCredentials::MaxPemSize;
    switch (key->Query(name, &type, buffer, &length)) {
    case StoreQuerySuccess:
        break;
    case StoreQueryMissing:
        return 0;
    default:
        return -1;
    }
    if (length == 0) {
        return 0;
    }
    *size = length;
    return 1;
}

}  // namespace

TlsIdentitySource LoadTlsIdentity(TlsCredentials* out, bool makeWhenMissing, const char** error)
{
    *error = 0;
    Scratch scratch;
    if (!scratch.Ok()) {
        *error = "out of memory";
        return TlsIdentityNone;
    }

    char certificatePath[PathSize];
    char keyPath[PathSize];
    const bool hasCertificatePath = GetSetting("VTS_TLS_CERT", certificatePath, PathSize);
    const bool hasKeyPath = GetSetting("VTS_TLS_KEY", keyPath, PathSize);
    if (hasCertificatePath || hasKeyPath) {
        if (!hasCertificatePath || !hasKeyPath) {
            *error = "VTS_TLS_CERT and VTS_TLS_KEY must be set together";
            return TlsIdentityNone;
        }
        if (ReadUserFile(certificatePath, scratch.certificate, TlsCredentials::MaxPemSize,
                         &scratch.certificateSize) != UserFileRead) {
            *error = "the certificate file VTS_TLS_CERT names cannot be read";
            return TlsIdentityNone;
        }
        if (ReadUserFile(keyPath, scratch.key, TlsCredentials::MaxPemSize, &scratch.keySize) !=
            UserFileRead) {
            *error = "the key file VTS_TLS_KEY names cannot be read";
            return TlsIdentityNone;
        }
        return out->Load(scratch.certificate, scratch.certificateSize, scratch.key,
                         scratch.keySize, error)
                   ? TlsIdentityUser
                   : TlsIdentityNone;
    }

    StoreKey key;
    StoreDisposition disposition;
    if (!key.Create(KeyPath, makeWhenMissing ? StoreAllAccess : StoreQueryAccess,
                    &disposition)) {
        *error = "the store cannot be opened";
        return TlsIdentityNone;
    }
    const int32 userCertificate =
        QueryValue(&key, UserCertificate, scratch.certificate, &scratch.certificateSize);
    const int32 userKey = QueryValue(&key, UserKey, scratch.key, &scratch.keySize);
    if (userCertificate != 0 || userKey != 0) {
        if (userCertificate < 0 || userKey < 0 || userCertificate == 0 || userKey == 0) {
            *error = "the user's certificate and key values cannot both be read";
            return TlsIdentityNone;
        }
        return out->Load(scratch.certificate, scratch.certificateSize, scratch.key,
                         scratch.keySize, error)
                   ? TlsIdentityUser
                   : TlsIdentityNone;
    }

    const int32 ownCertificate =
        QueryValue(&key, OwnCertificate, scratch.certificate, &scratch.certificateSize);
    const int32 ownKey = QueryValue(&key, OwnKey, scratch.key, &scratch.keySize);
    if (ownCertificate > 0 && ownKey > 0) {
        return out->Load(scratch.certificate, scratch.certificateSize, scratch.key,
                         scratch.keySize, error)
                   ? TlsIdentityOwn
                   : TlsIdentityNone;
    }
    if (ownCertificate < 0 || ownKey < 0) {
        // Replacing an identity that is there but unreadable would change what viewers pinned
        // without a word.
        *error = "the device's own certificate is kept but cannot be read";
        return TlsIdentityNone;
    }
    if (!makeWhenMissing) {
        *error = "no certificate has been made yet (start the server with -tls once)";
        return TlsIdentityNone;
    }

    char name[SelfSignedCertificate::MaxNameLength + 1];
    if (!ReadDeviceName(name, sizeof name)) {
        for (uint32 i = 0; i < sizeof FallbackName; ++i) {
            name[i] = FallbackName[i];
        }
    }
    // The certificate's name is ASCII; a Latin-1 device name keeps its shape.
    for (uint32 i = 0; name[i] != '\0'; ++i) {
        if (static_cast<unsigned char>(name[i]) >= 0x80) {
            name[i] = '?';
        }
    }
    SelfSignedCertificate* made = new (std::nothrow) SelfSignedCertificate;
    if (made == 0) {
        *error = "out of memory";
        return TlsIdentityNone;
    }
    TlsIdentitySource result = TlsIdentityNone;
    if (!MakeSelfSignedCertificate(name, made)) {
        *error = "no key could be made (no secure randomness)";
    } else if (!key.SetValue(OwnKey, StoreTypeBinary, made->key, made->keySize) ||
               !key.SetValue(OwnCertificate, StoreTypeBinary, made->certificate,
                             made->certificateSize) ||
               !key.Flush()) {
        *error = "the new certificate cannot be kept in the store";
    } else if (out->Load(made->certificate, made->certificateSize, made->key, made->keySize,
                         error)) {
        result = TlsIdentityMade;
    }
    ClearBytes(made->key, sizeof made->key);
    delete made;
    return result;
}
