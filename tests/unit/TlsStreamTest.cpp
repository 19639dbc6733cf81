// TlsStream against BearSSL's client engine in memory: the handshake and data both ways
// however the bytes are cut, the versions and suites refused, the server's preference, and
// the ends (a broken record, the peer's close, a failed send).
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "net/BearSslLayer.h"
#include "net/SelfSignedCertificate.h"
#include "net/TlsCredentials.h"
#include "net/TlsStream.h"
#include "support/MemoryTlsPeer.h"

namespace {

using testsupport::MemoryPipe;
using testsupport::MemoryTlsClient;
using testsupport::TlsClientChoice;

struct Identity {
    Identity()
    {
        SelfSignedCertificate made;
        const char* error = nullptr;
        if (MakeSelfSignedCertificate("unit.test", &made) &&
            credentials.Load(made.certificate, made.certificateSize, made.key, made.keySize,
                             &error)) {
            certificate.assign(made.certificate, made.certificate + made.certificateSize);
            layer.reset(new BearSslLayer(&credentials));
        }
    }
    TlsCredentials credentials;
    std::vector<uint8_t> certificate;
    std::unique_ptr<BearSslLayer> layer;
};

Identity& SharedIdentity()
{
    static Identity identity;
    return identity;
}

std::vector<uint8_t> Pattern(size_t size, uint8_t seed)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<uint8_t>(i * 31 + seed + (i >> 9));
    }
    return bytes;
}

class TlsSession {
public:
    explicit TlsSession(const TlsClientChoice& choice = {})
        : client(SharedIdentity().certificate, choice)
    {
        pipe = new MemoryPipe();
        stream.reset(static_cast<TlsStream*>(SharedIdentity().layer->Wrap(pipe)));
    }

    // Pumps both ends until the server's stream has given want bytes (or the handshake is
    // done when want is 0), it ended, or nothing moves. Reads take capacity bytes at most,
    // again while the stream says it holds more.
    int32 Run(size_t want, int32 capacity = 4096)
    {
        std::vector<uint8_t> chunk(static_cast<size_t>(capacity));
        for (int round = 0; round < 1000000; ++round) {
            const bool moved = client.Pump(pipe);
            bool read = false;
            int reads = 0;
            do {
                const int32 got = stream->Receive(chunk.data(), capacity);
                if (got < 0) {
                    return got;
                }
                received.insert(received.end(), chunk.begin(), chunk.begin() + got);
                read = read || got > 0;
            } while (stream->HasBuffered() && ++reads < 100000);
            if (want == 0 ? stream->Ready() && client.Open() : received.size() >= want) {
                return 1;
            }
            if (!moved && !read && pipe->toServer.empty() && pipe->toClient.empty()) {
                return 0;
            }
        }
        return 0;
    }

    MemoryPipe* pipe;  // owned by the stream
    std::unique_ptr<TlsStream> stream;
    MemoryTlsClient client;
    std::vector<uint8_t> received;
};

TEST(TlsStream, CarriesDataBothWaysHoweverTheBytesAreCut)
{
    ASSERT_TRUE(SharedIdentity().layer && SharedIdentity().layer->Usable());
    struct Case {
        int32 pipeReadLimit;  // the socket's pieces
        int32 capacity;       // the caller's reads
    };
    const Case cases[] = {{0, 4096}, {1, 4096}, {7, 1}, {16384, 3}, {0, 65536}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.pipeReadLimit << " / " << c.capacity);
        TlsSession session;
        session.pipe->readLimit = c.pipeReadLimit;
        EXPECT_FALSE(session.stream->Ready());
        EXPECT_FALSE(session.stream->SendAll("x", 1));  // nothing before the handshake
        ASSERT_EQ(session.Run(0, c.capacity), 1);
        EXPECT_TRUE(session.stream->Ready());

        const std::vector<uint8_t> up = Pattern(100000, 3);
        session.client.Send(up);
        ASSERT_EQ(session.Run(up.size(), c.capacity), 1);
        EXPECT_EQ(session.received, up);

        const std::vector<uint8_t> down = Pattern(70000, 9);
        ASSERT_TRUE(session.stream->SendAll(down.data(), static_cast<int32>(down.size())));
        ASSERT_TRUE(session.stream->SendAll(down.data(), 1));  // a short one goes out at once
        for (int i = 0; i < 100 && session.client.received.size() < down.size() + 1; ++i) {
            session.client.Pump(session.pipe);
        }
        std::vector<uint8_t> expected = down;
        expected.push_back(down[0]);
        EXPECT_EQ(session.client.received, expected);
        // Records cost little on top of the data.
        EXPECT_LT(session.stream->BytesSent(), 71001u + 2000u);
    }
}

TEST(TlsStream, RefusesOldVersionsAndSuitesWithoutEcdheAndAead)
{
    struct Case {
        const char* name;
        TlsClientChoice choice;
    };
    const Case cases[] = {
        {"TLS 1.0", {BR_TLS10, BR_TLS10, {}}},
        {"TLS 1.1", {BR_TLS11, BR_TLS11, {}}},
        {"CBC only", {BR_TLS12, BR_TLS12,
                      {BR_TLS_ECDHE_ECDSA_WITH_AES_128_CBC_SHA256,
                       BR_TLS_ECDHE_ECDSA_WITH_AES_256_CBC_SHA384,
                       BR_TLS_ECDHE_ECDSA_WITH_AES_128_CBC_SHA,
                       BR_TLS_ECDHE_ECDSA_WITH_3DES_EDE_CBC_SHA}}},
        {"static ECDH", {BR_TLS12, BR_TLS12, {BR_TLS_ECDH_ECDSA_WITH_AES_128_GCM_SHA256}}},
        {"RSA key exchange", {BR_TLS12, BR_TLS12, {BR_TLS_RSA_WITH_AES_128_GCM_SHA256}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TlsSession session(c.choice);
        EXPECT_EQ(session.Run(0), -1);
        EXPECT_FALSE(session.stream->Ready());
        EXPECT_EQ(session.stream->LastError(), StreamProtocolFailed);
        EXPECT_NE(session.stream->EngineError(), 0);
        // The refusal reaches the client as an alert.
        session.client.Pump(session.pipe);
        EXPECT_TRUE(session.client.Closed());
    }
}

TEST(TlsStream, TheServersPreferenceWins)
{
    const uint16_t Aes128 = BR_TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256;
    const uint16_t Aes256 = BR_TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384;
    const uint16_t ChaCha = BR_TLS_ECDHE_ECDSA_WITH_CHACHA20_POLY1305_SHA256;
    // AES-GCM leads where the processor has AES instructions, ChaCha20 where it has not.
    const uint16_t first = TlsStream::PrefersAesGcm() ? Aes128 : ChaCha;
    struct Case {
        std::vector<uint16_t> offered;
        uint16_t chosen;
    };
    const Case cases[] = {
        {{Aes256, ChaCha, Aes128}, first},
        {{Aes256, Aes128, ChaCha}, first},
        {{Aes256, ChaCha}, ChaCha},
        {{Aes256, Aes128}, Aes128},
        {{BR_TLS_ECDHE_ECDSA_WITH_AES_128_CBC_SHA256, Aes256}, Aes256},
    };
    for (const Case& c : cases) {
        TlsSession session({BR_TLS12, BR_TLS12, c.offered});
        ASSERT_EQ(session.Run(0), 1);
        EXPECT_EQ(session.client.Suite(), c.chosen);
    }
}

TEST(TlsStream, EndsOnABrokenRecordThePeersCloseAndAFailedSend)
{
    {
        TlsSession session;
        ASSERT_EQ(session.Run(0), 1);
        session.client.Send(Pattern(300, 1));
        session.client.Pump(session.pipe);
        ASSERT_GT(session.pipe->toServer.size(), 100u);
        session.pipe->toServer[50] ^= 0x20;  // inside the encrypted payload
        EXPECT_EQ(session.Run(300), -1);
        EXPECT_TRUE(session.received.empty());  // nothing of a record that failed its check
        EXPECT_EQ(session.stream->LastError(), StreamProtocolFailed);
        EXPECT_FALSE(session.stream->SendAll("x", 1));
    }
    {
        TlsSession session;
        ASSERT_EQ(session.Run(0), 1);
        session.pipe->peerClosed = true;
        EXPECT_EQ(session.Run(1), -1);
        EXPECT_EQ(session.stream->LastError(), ReceiveFailed);
    }
    {
        TlsSession session;
        ASSERT_EQ(session.Run(0), 1);
        session.pipe->sendFails = true;
        EXPECT_FALSE(session.stream->SendAll("abc", 3));
        EXPECT_EQ(session.stream->LastError(), SendFailed);
    }
    {
        // A record header announcing more than a record may hold.
        TlsSession session;
        const uint8_t huge[] = {0x16, 0x03, 0x03, 0xFF, 0xFF};
        session.pipe->toServer.assign(huge, huge + sizeof huge);
        uint8_t byte;
        EXPECT_EQ(session.stream->Receive(&byte, 1), -1);
        EXPECT_EQ(session.stream->LastError(), StreamProtocolFailed);
    }
}

}  // namespace
