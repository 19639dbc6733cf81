#include "support/MemoryTlsPeer.h"

#include <algorithm>
#include <cstring>

#include "platform/Random.h"

namespace testsupport {

int32 MemoryPipe::Receive(uint8* buffer, int32 capacity)
{
    if (shutDown) {
        error = ReceiveFailed;
        return -1;
    }
    if (toServer.empty()) {
        if (peerClosed) {
            error = ReceiveFailed;
            return -1;
        }
        return 0;
    }
    int32 take = std::min<int32>(capacity, static_cast<int32>(toServer.size()));
    if (readLimit > 0) {
        take = std::min(take, readLimit);
    }
    for (int32 i = 0; i < take; ++i) {
        buffer[i] = toServer.front();
        toServer.pop_front();
    }
    return take;
}

bool MemoryPipe::SendAll(const void* data, int32 length)
{
    if (shutDown || sendFails) {
        error = SendFailed;
        return false;
    }
    const uint8* bytes = static_cast<const uint8*>(data);
    toClient.insert(toClient.end(), bytes, bytes + length);
    sent += static_cast<uint32>(length);
    return true;
}

AddressText MemoryPipe::PeerAddressText() const
{
    AddressText text;
    const wchar_t address[] = L"127.0.0.9";
    std::memcpy(text.text, address, sizeof address);
    return text;
}

MemoryTlsClient::MemoryTlsClient(const std::vector<uint8_t>& certificateDer,
                                 const TlsClientChoice& choice)
    : certificate(certificateDer), buffer(new unsigned char[BR_SSL_BUFSIZE_BIDI])
{
    br_x509_decoder_context decoder;
    br_x509_decoder_init(&decoder, nullptr, nullptr);
    br_x509_decoder_push(&decoder, certificate.data(), certificate.size());
    const br_x509_pkey* pkey = br_x509_decoder_get_pkey(&decoder);
    // The client is set up fully (and anchored on nothing) for BearSSL's list, then trusts the key.
    br_ssl_client_init_full(&client, &minimal, nullptr, 0);
    if (pkey != nullptr && pkey->key_type == BR_KEYTYPE_EC) {
        keyBytes.assign(pkey->key.ec.q, pkey->key.ec.q + pkey->key.ec.qlen);
        br_ec_public_key ec = {pkey->key.ec.curve, keyBytes.data(), keyBytes.size()};
        br_x509_knownkey_init_ec(&trust, &ec, BR_KEYTYPE_SIGN | BR_KEYTYPE_KEYX);
    }
    br_ssl_engine_set_x509(&client.eng, &trust.vtable);
    br_ssl_engine_set_versions(&client.eng, choice.minVersion, choice.maxVersion);
    if (!choice.suites.empty()) {
        br_ssl_engine_set_suites(&client.eng, choice.suites.data(), choice.suites.size());
    }
    br_ssl_engine_set_buffer(&client.eng, buffer.get(), BR_SSL_BUFSIZE_BIDI, 1);
    // The device build's BearSSL has no seeder of its own.
    uint8 seed[32];
    if (FillSecureRandom(seed, sizeof seed)) {
        br_ssl_engine_inject_entropy(&client.eng, seed, sizeof seed);
    }
    br_ssl_client_reset(&client, nullptr, 0);
}

bool MemoryTlsClient::Pump(MemoryPipe* pipe)
{
    bool moved = false;
    br_ssl_engine_context* eng = &client.eng;
    for (int round = 0; round < 10000; ++round) {
        const unsigned state = br_ssl_engine_current_state(eng);
        if (state & BR_SSL_CLOSED) {
            break;
        }
        size_t length = 0;
        if (state & BR_SSL_SENDREC) {
            unsigned char* records = br_ssl_engine_sendrec_buf(eng, &length);
            pipe->toServer.insert(pipe->toServer.end(), records, records + length);
            br_ssl_engine_sendrec_ack(eng, length);
            moved = true;
            continue;
        }
        if (state & BR_SSL_RECVAPP) {
            unsigned char* plain = br_ssl_engine_recvapp_buf(eng, &length);
            received.insert(received.end(), plain, plain + length);
            br_ssl_engine_recvapp_ack(eng, length);
            moved = true;
            continue;
        }
        if ((state & BR_SSL_SENDAPP) && !pending.empty()) {
            unsigned char* plain = br_ssl_engine_sendapp_buf(eng, &length);
            const size_t take = std::min(length, pending.size());
            std::memcpy(plain, pending.data(), take);
            pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(take));
            br_ssl_engine_sendapp_ack(eng, take);
            if (pending.empty()) {
                br_ssl_engine_flush(eng, 0);
            }
            moved = true;
            continue;
        }
        if ((state & BR_SSL_RECVREC) && !pipe->toClient.empty()) {
            unsigned char* records = br_ssl_engine_recvrec_buf(eng, &length);
            const size_t take = std::min(length, pipe->toClient.size());
            std::memcpy(records, pipe->toClient.data(), take);
            pipe->toClient.erase(pipe->toClient.begin(),
                                 pipe->toClient.begin() + static_cast<std::ptrdiff_t>(take));
            br_ssl_engine_recvrec_ack(eng, take);
            moved = true;
            continue;
        }
        break;
    }
    return moved;
}

void MemoryTlsClient::Send(const std::vector<uint8_t>& bytes)
{
    pending.insert(pending.end(), bytes.begin(), bytes.end());
}

bool MemoryTlsClient::Open() const
{
    return (br_ssl_engine_current_state(&client.eng) & BR_SSL_SENDAPP) != 0;
}

bool MemoryTlsClient::Closed() const
{
    return (br_ssl_engine_current_state(&client.eng) & BR_SSL_CLOSED) != 0;
}

int MemoryTlsClient::LastError() const
{
    return br_ssl_engine_last_error(&client.eng);
}

}  // namespace testsupport
