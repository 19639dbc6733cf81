#include "net/TlsStream.h"

#include <cstring>
#include <new>

#include "net/BearSslIdentity.h"
#include "platform/DebugLog.h"
#include "platform/Random.h"

struct TlsEngine {
    br_ssl_server_context server;
    unsigned char buffer[BR_SSL_BUFSIZE_BIDI];
};

namespace {

// In the server's order of preference: AES-GCM first where the processor has AES
// instructions, ChaCha20-Poly1305 first where it has not (several times cheaper there).
const uint16 EcdsaAesFirst[] = {
    BR_TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256,
    BR_TLS_ECDHE_ECDSA_WITH_CHACHA20_POLY1305_SHA256,
    BR_TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384
};
const uint16 EcdsaChaChaFirst[] = {
    BR_TLS_ECDHE_ECDSA_WITH_CHACHA20_POLY1305_SHA256,
    BR_TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256,
    BR_TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384
};
const uint16 RsaAesFirst[] = {
    BR_TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256,
    BR_TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256,
    BR_TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384
};
const uint16 RsaChaChaFirst[] = {
    BR_TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256,
    BR_TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256,
    BR_TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384
};

const char* DescribeEngineError(int32 error)
{
    switch (error) {
    case BR_ERR_BAD_VERSION:
        return "protocol version refused (TLS 1.2 only)";
    case BR_ERR_BAD_HANDSHAKE:
        return "no common cipher suite or a malformed handshake";
    case BR_ERR_BAD_FRAGLEN:
    case BR_ERR_TOO_LARGE:
        return "record too long";
    case BR_ERR_UNSUPPORTED_VERSION:
    case BR_ERR_BAD_LENGTH:
        return "not a TLS record";
    case BR_ERR_BAD_MAC:
        return "record failed its integrity check";
    case BR_ERR_NO_RANDOM:
        return "no randomness";
    case BR_ERR_SEND_FATAL_ALERT + 70:
        return "protocol version refused (TLS 1.2 only)";
    case BR_ERR_SEND_FATAL_ALERT + 40:
        return "no common cipher suite (ECDHE with AES-GCM or ChaCha20-Poly1305 only)";
    default:
        if (error >= BR_ERR_RECV_FATAL_ALERT && error < BR_ERR_SEND_FATAL_ALERT) {
            return "alert from the viewer";
        }
        return error >= BR_ERR_SEND_FATAL_ALERT ? "refused" : "handshake failed";
    }
}

}  // namespace

TlsStream::TlsStream(ByteStream* inner, const BearSslIdentity* identity)
    : ForwardingStream(inner), engine(new (std::nothrow) TlsEngine), open(false), broken(false),
      endTold(false), lastError(NoError), engineError(0)
{
    if (engine == 0 || !Setup(identity)) {
        char peer[16];
        PeerText(peer);
        DebugLog(LogFailure, "tls for %s: %s\n", peer,
                 engine == 0 ? "no buffer" : "no session could be set up");
        Fail(ReceiveFailed);
    }
}

TlsStream::~TlsStream()
{
    if (engine != 0) {
        // Session keys are in there.
        volatile uint8* p = reinterpret_cast<volatile uint8*>(&engine->server);
        for (size_t i = 0; i < sizeof engine->server; ++i) {
            p[i] = 0;
        }
    }
    delete engine;
}

bool TlsStream::PrefersAesGcm()
{
    return br_aes_x86ni_ctr_get_vtable() != 0 || br_aes_pwr8_ctr_get_vtable() != 0;
}

bool TlsStream::Setup(const BearSslIdentity* identity)
{
    br_ssl_server_context* server = &engine->server;
    br_ssl_engine_context* eng = &server->eng;
    br_ssl_server_zero(server);
    br_ssl_engine_set_versions(eng, BR_TLS12, BR_TLS12);
    const bool aes = PrefersAesGcm();
    const uint16* suites = identity->ec ? (aes ? EcdsaAesFirst : EcdsaChaChaFirst)
                                        : (aes ? RsaAesFirst : RsaChaChaFirst);
    br_ssl_engine_set_suites(eng, suites, sizeof EcdsaAesFirst / sizeof EcdsaAesFirst[0]);
    br_ssl_engine_set_hash(eng, br_sha1_ID, &br_sha1_vtable);
    br_ssl_engine_set_hash(eng, br_sha224_ID, &br_sha224_vtable);
    br_ssl_engine_set_hash(eng, br_sha256_ID, &br_sha256_vtable);
    br_ssl_engine_set_hash(eng, br_sha384_ID, &br_sha384_vtable);
    br_ssl_engine_set_hash(eng, br_sha512_ID, &br_sha512_vtable);
    br_ssl_engine_set_prf_sha256(eng, &br_tls12_sha256_prf);
    br_ssl_engine_set_prf_sha384(eng, &br_tls12_sha384_prf);
    br_ssl_engine_set_default_aes_gcm(eng);
    br_ssl_engine_set_default_chapol(eng);
    br_ssl_engine_set_default_ec(eng);
    if (identity->ec) {
        br_ssl_server_set_single_ec(server, identity->chain, identity->chainLength,
                                    br_skey_decoder_get_ec(&identity->key), BR_KEYTYPE_SIGN,
                                    BR_KEYTYPE_EC, br_ec_get_default(),
                                    br_ecdsa_sign_asn1_get_default());
    } else {
        br_ssl_server_set_single_rsa(server, identity->chain, identity->chainLength,
                                     br_skey_decoder_get_rsa(&identity->key), BR_KEYTYPE_SIGN,
                                     br_rsa_private_get_default(),
                                     br_rsa_pkcs1_sign_get_default());
    }
    br_ssl_engine_set_buffer(eng, engine->buffer, sizeof engine->buffer, 1);
    br_ssl_engine_add_flags(eng, BR_OPT_ENFORCE_SERVER_PREFERENCES | BR_OPT_NO_RENEGOTIATION);
    // Seeded from the platform: the device build has no seeder of BearSSL's own.
    uint8 seed[32];
    if (!FillSecureRandom(seed, sizeof seed)) {
        return false;
    }
    br_ssl_engine_inject_entropy(eng, seed, sizeof seed);
    std::memset(seed, 0, sizeof seed);
    return br_ssl_server_reset(server) != 0;
}

bool TlsStream::Fail(int32 error)
{
    lastError = error;
    broken = true;
    return false;
}

void TlsStream::NoteOpen()
{
    if (!open && (br_ssl_engine_current_state(&engine->server.eng) & BR_SSL_SENDAPP) != 0) {
        open = true;
    }
}

void TlsStream::EngineClosed()
{
    engineError = br_ssl_engine_last_error(&engine->server.eng);
    if (engineError == BR_ERR_OK) {
        Fail(ReceiveFailed);  // close_notify: the viewer closed
        return;
    }
    char peer[16];
    PeerText(peer);
    DebugLog(LogRefused, "tls %s from %s failed: %s (%d)\n", open ? "session" : "handshake",
             peer, DescribeEngineError(engineError), static_cast<int>(engineError));
    Fail(StreamProtocolFailed);
}

bool TlsStream::FlushRecords()
{
    br_ssl_engine_context* eng = &engine->server.eng;
    for (;;) {
        size_t length = 0;
        unsigned char* records = br_ssl_engine_sendrec_buf(eng, &length);
        if (records == 0 || length == 0) {
            return true;
        }
        if (!inner->SendAll(records, static_cast<int32>(length))) {
            if (!open) {
                char peer[16];
                PeerText(peer);
                DebugLog(LogRefused, "tls handshake with %s: the viewer takes nothing\n", peer);
            }
            return Fail(inner->LastError());
        }
        br_ssl_engine_sendrec_ack(eng, length);
    }
}

bool TlsStream::HasBuffered() const
{
    if (broken) {
        return !endTold;
    }
    const unsigned state = br_ssl_engine_current_state(&engine->server.eng);
    return (state & BR_SSL_RECVAPP) != 0 || inner->HasBuffered();
}

int32 TlsStream::Receive(uint8* buffer, int32 capacity)
{
    int32 produced = 0;
    int32 reads = 0;
    bool lastFilled = false;
    br_ssl_engine_context* eng = broken ? 0 : &engine->server.eng;
    for (int32 round = 0; !broken && round < MaxRounds; ++round) {
        const unsigned state = br_ssl_engine_current_state(eng);
        if ((state & BR_SSL_SENDREC) != 0) {
            if (!FlushRecords()) {
                break;
            }
            continue;
        }
        if ((state & BR_SSL_CLOSED) != 0) {
            EngineClosed();
            break;
        }
        NoteOpen();
        if ((state & BR_SSL_RECVAPP) != 0) {
            if (produced >= capacity) {
                break;  // kept for the next call
            }
            size_t length = 0;
            unsigned char* plain = br_ssl_engine_recvapp_buf(eng, &length);
            size_t take = static_cast<size_t>(capacity - produced);
            if (take > length) {
                take = length;
            }
            std::memcpy(buffer + produced, plain, take);
            br_ssl_engine_recvapp_ack(eng, take);
            produced += static_cast<int32>(take);
            continue;
        }
        if ((state & BR_SSL_RECVREC) == 0) {
            break;
        }
        // The engine asks for a record's header, then its body, so a read that filled what
        // it asked for may have left more in the socket: read on (without waiting) until a
        // read comes short, or the layer below holds decoded bytes.
        if (reads > 0 && !lastFilled && !inner->HasBuffered()) {
            break;
        }
        size_t room = 0;
        unsigned char* records = br_ssl_engine_recvrec_buf(eng, &room);
        const int32 got = inner->Receive(records, static_cast<int32>(room));
        ++reads;
        lastFilled = got == static_cast<int32>(room);
        if (got < 0) {
            if (!open) {
                char peer[16];
                PeerText(peer);
                DebugLog(LogRefused, "tls handshake from %s not completed\n", peer);
            }
            Fail(inner->LastError());
            break;
        }
        if (got == 0) {
            break;
        }
        br_ssl_engine_recvrec_ack(eng, static_cast<size_t>(got));
    }
    if (!broken && eng != 0) {
        NoteOpen();
    }
    if (produced > 0) {
        return produced;
    }
    if (broken) {
        endTold = true;
        return -1;
    }
    return 0;
}

bool TlsStream::SendAll(const void* data, int32 length)
{
    if (broken) {
        return false;
    }
    if (!open) {
        lastError = SendFailed;
        return false;
    }
    br_ssl_engine_context* eng = &engine->server.eng;
    const uint8* bytes = static_cast<const uint8*>(data);
    bool flushed = length == 0;
    while (!flushed) {
        const unsigned state = br_ssl_engine_current_state(eng);
        if ((state & BR_SSL_SENDREC) != 0) {
            if (!FlushRecords()) {
                return false;
            }
            continue;
        }
        if ((state & BR_SSL_CLOSED) != 0) {
            EngineClosed();
            return false;
        }
        if ((state & BR_SSL_SENDAPP) == 0) {
            // Only a renegotiation would want input first, and it is refused.
            return Fail(SendFailed);
        }
        if (length == 0) {
            // Everything is in the engine: the last, partial record goes out now.
            br_ssl_engine_flush(eng, 0);
            if (!FlushRecords()) {
                return false;
            }
            flushed = true;
            continue;
        }
        size_t room = 0;
        unsigned char* plain = br_ssl_engine_sendapp_buf(eng, &room);
        size_t take = static_cast<size_t>(length);
        if (take > room) {
            take = room;
        }
        std::memcpy(plain, bytes, take);
        br_ssl_engine_sendapp_ack(eng, take);
        bytes += take;
        length -= static_cast<int32>(take);
    }
    return true;
}
