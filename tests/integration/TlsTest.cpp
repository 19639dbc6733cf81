// TLS on the WebSocket port: the versions and suites refused, the certificate the server
// serves (its own, kept across restarts, or the user's), wss:// carrying RFB, plain ws://
// refused with -tls and taken with -tls=optional, and a stalled handshake dropped.
#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/Process.h"
#include "support/RfbTestClient.h"
#include "support/ServerProcess.h"
#include "support/TlsTestClient.h"
#include "net/TlsStream.h"

namespace {

using namespace std::chrono_literals;
using testsupport::RfbTestClient;
using testsupport::ServerProcess;
using testsupport::TempDir;
using testsupport::TlsClientOptions;
using testsupport::TlsTestClient;

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

const char UpgradeRequest[] =
    "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
    "Sec-WebSocket-Protocol: binary\r\n\r\n";

class TlsServer : public ::testing::Test {
protected:
    TlsServer() : log(logDir.Path() + "/vts.log") {}

    void Start(const std::vector<std::string>& tlsArgs = {"-tls"},
               std::map<std::string, std::string> extra = {})
    {
        webSocketPort = testsupport::FreeTcpPort();
        std::vector<std::string> args = tlsArgs;
        args.push_back("-w=" + std::to_string(webSocketPort));
        extra["VTS_LOG"] = log;
        extra["VTS_LOG_LEVEL"] = "9";
        extra["VTS_HOME"] = home.Path();
        server.reset(new ServerProcess("virtual:320x200x16", extra));
        ASSERT_TRUE(server->Start(args));
        ASSERT_TRUE(testsupport::WaitForPort(webSocketPort, 5s));
    }

    void Stop()
    {
        EXPECT_EQ(server->Ctl({"close"}).exitCode, 0);
        server->Server()->Wait(10s);
        server.reset();
    }

    bool LogHas(const std::string& text, std::chrono::milliseconds wait = 3000ms) const
    {
        const auto end = std::chrono::steady_clock::now() + wait;
        for (;;) {
            if (ReadFile(log).find(text) != std::string::npos) {
                return true;
            }
            if (std::chrono::steady_clock::now() >= end) {
                return false;
            }
            std::this_thread::sleep_for(20ms);
        }
    }

    std::string StatusFingerprint() const
    {
        const std::string out = server->Ctl({"status"}).output;
        const std::string label = "TLS Certificate: ";
        const size_t at = out.find(label);
        if (at == std::string::npos) {
            return "";
        }
        return out.substr(at + label.size(), out.find('\n', at) - at - label.size());
    }

    // The upgrade inside TLS, then the server's first frame: the RFB version text.
    static void ExpectRfbOverWss(TlsTestClient* tls)
    {
        ASSERT_TRUE(tls->Write(UpgradeRequest));
        std::string answer;
        ASSERT_TRUE(tls->ReadHeaders(&answer));
        EXPECT_EQ(answer.rfind("HTTP/1.1 101", 0), 0u) << answer;
        std::string frame;
        ASSERT_TRUE(tls->ReadExactly(2 + 12, &frame));
        EXPECT_EQ(static_cast<uint8_t>(frame[0]), 0x82);  // a final binary frame
        EXPECT_EQ(frame[1], 12);
        // The 12-byte version text, whichever greeting the options chose.
        EXPECT_EQ(frame[5], ' ');
        EXPECT_EQ(frame[13], '\n');
    }

    TempDir logDir;
    TempDir home;
    std::string log;
    std::unique_ptr<ServerProcess> server;
    int webSocketPort = 0;
};

TEST_F(TlsServer, OnlyTls12WithEcdheAndAeadSuitesInTheServersOrder)
{
    Start();
    // The server's first choice: AES-GCM on a processor with AES instructions (as here, the
    // server being on this machine), ChaCha20 without.
    const char* first = TlsStream::PrefersAesGcm() ? "ECDHE-ECDSA-AES128-GCM-SHA256"
                                                    : "ECDHE-ECDSA-CHACHA20-POLY1305";
    struct Case {
        const char* name;
        int minVersion;
        int maxVersion;
        const char* ciphers;
        const char* chosen;  // null: refused
    };
    const Case cases[] = {
        {"TLS 1.0", TLS1_VERSION, TLS1_VERSION, "", nullptr},
        {"TLS 1.1", TLS1_1_VERSION, TLS1_1_VERSION, "", nullptr},
        {"CBC suites only", TLS1_2_VERSION, TLS1_2_VERSION,
         "ECDHE-ECDSA-AES128-SHA256:ECDHE-ECDSA-AES256-SHA384:ECDHE-ECDSA-AES128-SHA:"
         "ECDHE-RSA-AES128-SHA:AES128-SHA:AES256-SHA256",
         nullptr},
        {"static RSA GCM", TLS1_2_VERSION, TLS1_2_VERSION, "AES128-GCM-SHA256", nullptr},
        // The client's first choice loses to the server's.
        {"AES-256 preferred by the client", TLS1_2_VERSION, TLS1_2_VERSION,
         "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-ECDSA-AES128-GCM-SHA256:"
         "ECDHE-ECDSA-CHACHA20-POLY1305",
         first},
        {"ChaCha20 only", TLS1_2_VERSION, TLS1_2_VERSION, "ECDHE-ECDSA-CHACHA20-POLY1305",
         "ECDHE-ECDSA-CHACHA20-POLY1305"},
        {"AES-256 only", TLS1_2_VERSION, TLS1_2_VERSION, "ECDHE-ECDSA-AES256-GCM-SHA384",
         "ECDHE-ECDSA-AES256-GCM-SHA384"},
        {"any version up to 1.3", 0, 0, "", first},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TlsTestClient tls;
        TlsClientOptions options;
        options.minVersion = c.minVersion;
        options.maxVersion = c.maxVersion;
        options.ciphers = c.ciphers;
        const bool connected = tls.Connect(webSocketPort, options);
        if (c.chosen == nullptr) {
            EXPECT_FALSE(connected) << tls.Cipher();
            continue;
        }
        ASSERT_TRUE(connected) << tls.error;
        EXPECT_EQ(tls.Version(), "TLSv1.2");
        EXPECT_EQ(tls.Cipher(), c.chosen);
        ExpectRfbOverWss(&tls);
    }
    EXPECT_TRUE(LogHas("tls handshake from 127.0.0.1 failed: protocol version refused"));
    EXPECT_TRUE(LogHas("tls handshake from 127.0.0.1 failed: no common cipher suite"));
}

TEST_F(TlsServer, OwnCertificateIsShownByStatusAndKeptAcrossRestarts)
{
    Start();
    TlsTestClient first;
    ASSERT_TRUE(first.Connect(webSocketPort)) << first.error;
    const std::string served = first.PeerFingerprint();
    EXPECT_EQ(served.size(), 95u);
    EXPECT_EQ(StatusFingerprint(), served);
    const testsupport::ProcessResult pem = server->Ctl({"tls-cert"});
    EXPECT_EQ(pem.exitCode, 0);
    EXPECT_EQ(testsupport::FingerprintText(testsupport::PemCertificateDer(pem.output)), served);
    EXPECT_TRUE(LogHas("(made now)"));
    Stop();

    Start();
    TlsTestClient second;
    ASSERT_TRUE(second.Connect(webSocketPort)) << second.error;
    EXPECT_EQ(second.PeerFingerprint(), served);
    EXPECT_EQ(StatusFingerprint(), served);
    EXPECT_TRUE(LogHas("(kept)"));
    // Kept like the password: files of the user's alone.
    for (const char* value : {"tlscert", "tlskey"}) {
        struct stat info {};
        ASSERT_EQ(stat((home.Path() + "/SOFTWARE/Tessaro/VTS/" + value).c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u) << value;
    }
}

TEST_F(TlsServer, WithoutTlsStatusShowsNoCertificate)
{
    Start({});
    EXPECT_EQ(StatusFingerprint(), "");
}

TEST_F(TlsServer, UsersOwnCertificateIsServed)
{
    if (!testsupport::CommandExists("openssl")) {
        GTEST_SKIP() << "openssl is not installed";
    }
    struct Case {
        const char* name;
        std::vector<std::string> keyCommand;
    };
    const Case cases[] = {
        {"ECDSA P-256", {"openssl", "ecparam", "-name", "prime256v1", "-genkey", "-noout"}},
        {"ECDSA P-384", {"openssl", "ecparam", "-name", "secp384r1", "-genkey", "-noout"}},
        {"RSA 2048", {"openssl", "genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir files;
        const std::string key = files.Path() + "/key.pem";
        const std::string cert = files.Path() + "/cert.pem";
        std::vector<std::string> keyCommand = c.keyCommand;
        keyCommand.push_back("-out");
        keyCommand.push_back(key);
        ASSERT_EQ(testsupport::RunProcess(keyCommand).exitCode, 0);
        ASSERT_EQ(testsupport::RunProcess({"openssl", "req", "-new", "-x509", "-key", key, "-out",
                                           cert, "-days", "30", "-subj", "/CN=panel.example"})
                      .exitCode,
                  0);
        Start({"-tls"}, {{"VTS_TLS_CERT", cert}, {"VTS_TLS_KEY", key}});
        TlsTestClient tls;
        ASSERT_TRUE(tls.Connect(webSocketPort)) << tls.error;
        const std::string expected =
            testsupport::FingerprintText(testsupport::PemCertificateDer(ReadFile(cert)));
        EXPECT_EQ(tls.PeerFingerprint(), expected);
        EXPECT_EQ(StatusFingerprint(), expected);
        ExpectRfbOverWss(&tls);
        EXPECT_TRUE(LogHas("(the user's)"));
        Stop();
    }
}

TEST_F(TlsServer, UnusableUserCertificateServesNothing)
{
    if (!testsupport::CommandExists("openssl")) {
        GTEST_SKIP() << "openssl is not installed";
    }
    TempDir files;
    const std::string key = files.Path() + "/key.pem";
    const std::string other = files.Path() + "/other.pem";
    const std::string cert = files.Path() + "/cert.pem";
    for (const std::string& path : {key, other}) {
        ASSERT_EQ(testsupport::RunProcess({"openssl", "ecparam", "-name", "prime256v1", "-genkey",
                                           "-noout", "-out", path})
                      .exitCode,
                  0);
    }
    ASSERT_EQ(testsupport::RunProcess({"openssl", "req", "-new", "-x509", "-key", other, "-out",
                                       cert, "-days", "30", "-subj", "/CN=x"})
                  .exitCode,
              0);
    Start({"-tls"}, {{"VTS_TLS_CERT", cert}, {"VTS_TLS_KEY", key}});
    EXPECT_TRUE(LogHas("no tls certificate: the certificate is not for the key"));
    TlsTestClient tls;
    EXPECT_FALSE(tls.Connect(webSocketPort));
    // Never silently the device's own instead.
    EXPECT_EQ(StatusFingerprint(), "");
}

TEST_F(TlsServer, PlainWebSocketIsRefusedWithTlsAndTakenWhenOptional)
{
    Start();
    RfbTestClient plain;
    EXPECT_FALSE(plain.ConnectWebSocket(webSocketPort, "binary", 3000)) << plain.upgradeAnswer;
    EXPECT_TRUE(LogHas("tls handshake from 127.0.0.1 failed"));
    Stop();

    Start({"-tls=optional"});
    {
        RfbTestClient viewer;
        ASSERT_TRUE(viewer.ConnectWebSocket(webSocketPort)) << viewer.upgradeAnswer;
        EXPECT_TRUE(viewer.Handshake());
    }
    // One viewer at a time: the next one waits until this one has left.
    TlsTestClient tls;
    ASSERT_TRUE(tls.Connect(webSocketPort)) << tls.error;
    EXPECT_EQ(tls.PeerFingerprint(), StatusFingerprint());
    ExpectRfbOverWss(&tls);
}

// -web's files over TLS on the same port: a browser opens https://DEVICE:PORT/vnc.html.
TEST_F(TlsServer, WebFolderIsServedOverTls)
{
    TempDir web;
    const std::string page = "<html>panel</html>\n";
    std::ofstream(web.Path() + "/vnc.html", std::ios::binary) << page;
    Start({"-tls", "-web=" + web.Path()});
    TlsTestClient tls;
    ASSERT_TRUE(tls.Connect(webSocketPort)) << tls.error;
    ASSERT_TRUE(tls.Write("GET /vnc.html HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    std::string head;
    ASSERT_TRUE(tls.ReadHeaders(&head));
    EXPECT_EQ(head.rfind("HTTP/1.1 200", 0), 0u) << head;
    EXPECT_NE(head.find("Content-Type: text/html"), std::string::npos) << head;
    std::string body;
    ASSERT_TRUE(tls.ReadExactly(page.size(), &body));
    EXPECT_EQ(body, page);
    // The same request in the clear gets nothing.
    RfbTestClient plain;
    EXPECT_FALSE(plain.ConnectWebSocket(webSocketPort, "binary", 3000)) << plain.upgradeAnswer;
    Stop();
}

TEST_F(TlsServer, StalledHandshakeIsDroppedAtItsDeadlineAndHoldsNobodyUp)
{
    Start();
    // Part of a ClientHello's record header, then nothing.
    RfbTestClient stalled;
    ASSERT_TRUE(stalled.Connect(webSocketPort));
    ASSERT_TRUE(stalled.Send("\x16\x03\x01", 3));
    // Meanwhile a viewer gets through.
    TlsTestClient tls;
    ASSERT_TRUE(tls.Connect(webSocketPort)) << tls.error;
    ExpectRfbOverWss(&tls);
    EXPECT_TRUE(stalled.WaitForClose(15000));
    EXPECT_TRUE(LogHas("websocket upgrade from 127.0.0.1 timed out"));
}

}  // namespace
