// What TLS costs the server: a handshake (the server's side only: its Receive calls, which
// run the whole server flight), and an update's bytes through the wss:// stack (WebSocket
// framing over TLS) against the same through plain ws:// framing, for the update sizes the
// wire benchmark measured (a whole 1024 x 768 screen in Hextile to a 32-bit viewer, and a
// typing update). The peer is BearSSL's client in memory; the server's sends go to a buffer
// that is emptied each iteration.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "net/BearSslLayer.h"
#include "net/SelfSignedCertificate.h"
#include "net/TlsCredentials.h"
#include "net/TlsStream.h"
#include "net/WebSocketStream.h"
#include "support/MemoryTlsPeer.h"

namespace {

using testsupport::MemoryPipe;
using testsupport::MemoryTlsClient;

struct BenchIdentity {
    BenchIdentity()
    {
        SelfSignedCertificate made;
        const char* error = nullptr;
        MakeSelfSignedCertificate("bench", &made);
        credentials.Load(made.certificate, made.certificateSize, made.key, made.keySize, &error);
        certificate.assign(made.certificate, made.certificate + made.certificateSize);
        layer.reset(new BearSslLayer(&credentials));
    }
    TlsCredentials credentials;
    std::vector<uint8_t> certificate;
    std::unique_ptr<BearSslLayer> layer;
};

BenchIdentity& Identity()
{
    static BenchIdentity identity;
    return identity;
}

const char Upgrade[] =
    "GET / HTTP/1.1\r\nHost: b\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";

// Server CPU for one handshake: the time inside the server's Receive calls.
void BM_TlsHandshakeServerSide(benchmark::State& state)
{
    for (auto _ : state) {
        MemoryPipe* pipe = new MemoryPipe();
        std::unique_ptr<ByteStream> stream(Identity().layer->Wrap(pipe));
        MemoryTlsClient client(Identity().certificate);
        double serverSeconds = 0;
        for (int round = 0; round < 100 && !(stream->Ready() && client.Open()); ++round) {
            client.Pump(pipe);
            const auto start = std::chrono::steady_clock::now();
            uint8 none[1];
            for (int i = 0; i < 64 && (!pipe->toServer.empty() || stream->HasBuffered()); ++i) {
                if (stream->Receive(none, 0) < 0) {
                    state.SkipWithError("handshake failed");
                    break;
                }
            }
            serverSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        state.SetIterationTime(serverSeconds);
    }
}
BENCHMARK(BM_TlsHandshakeServerSide)->UseManualTime()->Unit(benchmark::kMicrosecond);

// A WebSocket stream ready to send, over TLS or not.
struct WebSocketStack {
    // suite: 0 the server's first choice, else the one suite the client offers.
    WebSocketStack(bool tls, uint16_t suite)
        : client(Identity().certificate, Choice(suite))
    {
        pipe = new MemoryPipe();
        ByteStream* below = pipe;
        if (tls) {
            below = Identity().layer->Wrap(pipe);
        }
        webSocket.reset(new WebSocketStream(below));
        uint8 none[1];
        if (tls) {
            for (int round = 0; round < 100 && !client.Open(); ++round) {
                client.Pump(pipe);
                webSocket->Receive(none, 0);
            }
            client.Send(std::vector<uint8_t>(Upgrade, Upgrade + sizeof Upgrade - 1));
            client.Pump(pipe);
        } else {
            pipe->toServer.assign(Upgrade, Upgrade + sizeof Upgrade - 1);
        }
        for (int i = 0; i < 10 && !webSocket->Ready(); ++i) {
            webSocket->Receive(none, 0);
        }
        pipe->toClient.clear();
    }
    static testsupport::TlsClientChoice Choice(uint16_t suite)
    {
        testsupport::TlsClientChoice choice;
        if (suite != 0) {
            choice.suites.push_back(suite);
        }
        return choice;
    }
    MemoryPipe* pipe;
    MemoryTlsClient client;
    std::unique_ptr<WebSocketStream> webSocket;
};

void BM_UpdateThroughWebSocket(benchmark::State& state)
{
    // 0: plain ws; 1: wss with AES-128-GCM (the server's first choice); 2: wss with
    // ChaCha20-Poly1305, the suite a processor without AES instructions does best with.
    const bool tls = state.range(0) != 0;
    const uint16_t suite = state.range(0) == 2 ? BR_TLS_ECDHE_ECDSA_WITH_CHACHA20_POLY1305_SHA256 : 0;
    const std::vector<uint8_t> update(static_cast<size_t>(state.range(1)), 0x5A);
    WebSocketStack stack(tls, suite);
    if (!stack.webSocket->Ready()) {
        state.SkipWithError("not ready");
        return;
    }
    for (auto _ : state) {
        // An update is sent in pieces of at most the output buffer's 64 KB.
        for (size_t at = 0; at < update.size(); at += 65536) {
            const size_t piece = std::min<size_t>(65536, update.size() - at);
            if (!stack.webSocket->SendAll(update.data() + at, static_cast<int32>(piece))) {
                state.SkipWithError("send failed");
            }
        }
        stack.pipe->toClient.clear();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(1));
    state.SetLabel(!tls ? "ws" : (suite != 0 ? "wss chacha20" : "wss aes-gcm"));
}
// Whole screen (Hextile, 32-bit viewer) and a typing update (Hextile, 32-bit), in bytes.
BENCHMARK(BM_UpdateThroughWebSocket)
    ->Args({0, 290328})->Args({1, 290328})->Args({2, 290328})
    ->Args({0, 613})->Args({1, 613})->Args({2, 613})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
