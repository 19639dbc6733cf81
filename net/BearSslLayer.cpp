#include "net/BearSslLayer.h"

#include <new>

#include "net/BearSslIdentity.h"
#include "net/TlsStream.h"

BearSslLayer::BearSslLayer(const TlsCredentials* credentials) : identity(0)
{
    if (credentials == 0 || !credentials->Usable()) {
        return;
    }
    BearSslIdentity* made = new (std::nothrow) BearSslIdentity;
    if (made == 0) {
        return;
    }
    made->chainLength = credentials->CertificateCount();
    for (uint32 i = 0; i < made->chainLength; ++i) {
        uint32 size = 0;
        // BearSSL takes the bytes as non-const but never writes them.
        made->chain[i].data = const_cast<unsigned char*>(credentials->Certificate(i, &size));
        made->chain[i].data_len = size;
    }
    uint32 keySize = 0;
    const uint8* key = credentials->KeyDer(&keySize);
    br_skey_decoder_init(&made->key);
    br_skey_decoder_push(&made->key, key, keySize);
    const int type = br_skey_decoder_key_type(&made->key);
    if (br_skey_decoder_last_error(&made->key) != 0 ||
        (type != BR_KEYTYPE_EC && type != BR_KEYTYPE_RSA)) {
        delete made;
        return;
    }
    made->ec = type == BR_KEYTYPE_EC;
    identity = made;
}

BearSslLayer::~BearSslLayer()
{
    if (identity != 0) {
        volatile uint8* p = reinterpret_cast<volatile uint8*>(&identity->key);
        for (size_t i = 0; i < sizeof identity->key; ++i) {
            p[i] = 0;
        }
    }
    delete identity;
}

ByteStream* BearSslLayer::Wrap(ByteStream* below)
{
    if (identity == 0) {
        return 0;
    }
    return new (std::nothrow) TlsStream(below, identity);
}
