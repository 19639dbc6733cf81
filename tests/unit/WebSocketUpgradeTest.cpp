#include "net/WebSocketUpgrade.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The opening handshake example of RFC 6455, section 1.3.
const char SampleKey[] = "dGhlIHNhbXBsZSBub25jZQ==";
const char SampleAccept[] = "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=";

std::string Request(const std::string& headers, const std::string& requestLine = "GET /chat HTTP/1.1")
{
    return requestLine + "\r\n" + headers + "\r\n";
}

const std::string Standard = "Host: server.example.com\r\n"
                             "Upgrade: websocket\r\n"
                             "Connection: Upgrade\r\n"
                             "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                             "Sec-WebSocket-Version: 13\r\n";

std::string Response(const WebSocketUpgrade& upgrade)
{
    char out[WebSocketUpgrade::MaxResponseSize];
    uint32 size = 0;
    upgrade.WriteResponse(out, &size);
    EXPECT_LE(size, sizeof out);
    return std::string(out, size);
}

bool Parse(WebSocketUpgrade* upgrade, const std::string& request)
{
    return upgrade->Parse(request.data(), static_cast<uint32>(request.size()));
}

TEST(WebSocketUpgrade, AcceptValueOfTheSampleKey)
{
    char accept[29];
    WebSocketUpgrade::AcceptValue(SampleKey, sizeof SampleKey - 1, accept);
    EXPECT_STREQ(accept, SampleAccept);
}

TEST(WebSocketUpgrade, SampleRequestIsAnswered)
{
    WebSocketUpgrade upgrade;
    ASSERT_TRUE(Parse(&upgrade, Request(Standard + "Origin: http://example.com\r\n"))) << upgrade.Reason();
    EXPECT_FALSE(upgrade.OffersBinary());
    EXPECT_EQ(Response(upgrade), std::string("HTTP/1.1 101 Switching Protocols\r\n"
                                             "Upgrade: websocket\r\n"
                                             "Connection: Upgrade\r\n"
                                             "Sec-WebSocket-Accept: ") +
                                     SampleAccept + "\r\n\r\n");
}

// What browsers send: other headers, lists, any case, extensions (which are not taken).
TEST(WebSocketUpgrade, RequestsThatAreAccepted)
{
    const struct {
        const char* name;
        std::string request;
        bool binary;
    } cases[] = {
        {"binary offered", Request(Standard + "Sec-WebSocket-Protocol: binary\r\n"), true},
        {"binary in a list", Request(Standard + "Sec-WebSocket-Protocol: chat, Binary ,base64\r\n"), true},
        {"binary in a second header", Request(Standard + "Sec-WebSocket-Protocol: chat\r\n"
                                                         "Sec-WebSocket-Protocol: binary\r\n"), true},
        {"other protocols only", Request(Standard + "Sec-WebSocket-Protocol: base64, binaryx\r\n"), false},
        {"names and values in any case",
         Request("host: h\r\nUPGRADE: WebSocket\r\nconnection: upgrade\r\n"
                 "sec-websocket-key: dGhlIHNhbXBsZSBub25jZQ==\r\nSEC-WEBSOCKET-VERSION: 13\r\n"),
         false},
        {"browser request",
         Request("Host: 127.0.0.1:5959\r\nConnection: keep-alive, Upgrade\r\nPragma: no-cache\r\n"
                 "Cache-Control: no-cache\r\nUser-Agent: Mozilla/5.0\r\nUpgrade: websocket\r\n"
                 "Origin: http://127.0.0.1:8000\r\nSec-WebSocket-Version: 13\r\n"
                 "Accept-Encoding: gzip, deflate, br\r\nAccept-Language: en-US,en;q=0.9\r\n"
                 "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                 "Sec-WebSocket-Extensions: permessage-deflate; client_max_window_bits\r\n",
                 "GET /websockify?token=1 HTTP/1.1"),
         false},
        {"blanks around values", Request("Host:h\r\nUpgrade:\t websocket \r\nConnection:Upgrade\r\n"
                                         "Sec-WebSocket-Key:   dGhlIHNhbXBsZSBub25jZQ==\t\r\n"
                                         "Sec-WebSocket-Version: 13 \r\n"),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WebSocketUpgrade upgrade;
        ASSERT_TRUE(Parse(&upgrade, c.request)) << upgrade.Reason();
        EXPECT_EQ(upgrade.OffersBinary(), c.binary);
        const std::string response = Response(upgrade);
        EXPECT_EQ(response.find("HTTP/1.1 101 Switching Protocols\r\n"), 0u);
        EXPECT_NE(response.find(std::string("\r\nSec-WebSocket-Accept: ") + SampleAccept + "\r\n"),
                  std::string::npos);
        EXPECT_EQ(response.find("Sec-WebSocket-Protocol: binary\r\n") != std::string::npos,
                  c.binary);
        EXPECT_EQ(response.find("Extensions"), std::string::npos);
        EXPECT_EQ(response.substr(response.size() - 4), "\r\n\r\n");
    }
}

TEST(WebSocketUpgrade, MalformedRequestsAreRefused)
{
    auto without = [](const std::string& line) {
        std::string headers = Standard;
        headers.erase(headers.find(line), line.size());
        return Request(headers);
    };
    auto replaced = [](const std::string& line, const std::string& by) {
        std::string headers = Standard;
        headers.replace(headers.find(line), line.size(), by);
        return Request(headers);
    };
    const std::string key = "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
    const struct {
        std::string request;
        const char* reason;
    } cases[] = {
        {"", "request not ended by an empty line"},
        {Standard, "request not ended by an empty line"},
        {Request(Standard).substr(0, Request(Standard).size() - 2), "request not ended by an empty line"},
        {"\r\n\r\n", "not a GET request"},
        {Request(Standard, "POST /chat HTTP/1.1"), "not a GET request"},
        {Request(Standard, "get /chat HTTP/1.1"), "not a GET request"},
        {Request(Standard, "GET /chat HTTP/1.0"), "not HTTP/1.1"},
        {Request(Standard, "GET /chat HTTP/2.0"), "not HTTP/1.1"},
        {Request(Standard, "GET /chat HTTP/1.1 extra"), "not HTTP/1.1"},
        {Request(Standard, "GET /chat"), "malformed request line"},
        {Request(Standard, "GET  HTTP/1.1"), "malformed request line"},
        {"RFB 003.008\n", "request not ended by an empty line"},
        {without("Host: server.example.com\r\n"), "no Host header"},
        {without("Upgrade: websocket\r\n"), "no Upgrade: websocket"},
        {replaced("Upgrade: websocket", "Upgrade: h2c"), "no Upgrade: websocket"},
        {without("Connection: Upgrade\r\n"), "no Connection: Upgrade"},
        {replaced("Connection: Upgrade", "Connection: keep-alive"), "no Connection: Upgrade"},
        {without("Sec-WebSocket-Version: 13\r\n"), "Sec-WebSocket-Version is not 13"},
        {replaced("Version: 13", "Version: 8"), "Sec-WebSocket-Version is not 13"},
        {replaced("Version: 13", "Version: 130"), "Sec-WebSocket-Version is not 13"},
        {without(key), "no valid Sec-WebSocket-Key"},
        {Request(Standard + key), "more than one Sec-WebSocket-Key"},
        {replaced("dGhlIHNhbXBsZSBub25jZQ==", "dGhlIHNhbXBsZSBub25jZQ"), "Sec-WebSocket-Key is not 16 bytes in base64"},
        {replaced("dGhlIHNhbXBsZSBub25jZQ==", "dGhlIHNhbXBsZSBub25jZXg="), "Sec-WebSocket-Key is not 16 bytes in base64"},
        {replaced("dGhlIHNhbXBsZSBub25jZQ==", "dGhlIHNhbXBsZSBub25jZ!=="), "Sec-WebSocket-Key is not 16 bytes in base64"},
        {replaced("Host: server.example.com", "Host server.example.com"), "malformed header line"},
        {replaced("Host: server.example.com", "Host : server.example.com"), "malformed header line"},
        {replaced("Host: server.example.com", ": server.example.com"), "malformed header line"},
        {replaced("Host: server.example.com\r\n", "Host: server.example.com\r\n more\r\n"), "malformed header line"},
        {replaced("Host: server.example.com\r\n", "Host: server.example.com\nX: y\r\n"), "stray control character"},
        {replaced("Host: server.example.com", std::string("Host: a\0b", 9)), "stray control character"},
        {Request(Standard + "X-Pad: " + std::string(WebSocketUpgrade::MaxRequestSize, 'x') + "\r\n"),
         "request too long"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request.substr(0, 200));
        WebSocketUpgrade upgrade;
        EXPECT_FALSE(Parse(&upgrade, c.request));
        EXPECT_STREQ(upgrade.Reason(), c.reason);
        const std::string response = Response(upgrade);
        EXPECT_EQ(response.find("HTTP/1.1 400 Bad Request\r\n"), 0u);
        EXPECT_EQ(response.find("Sec-WebSocket-Version: 13\r\n") != std::string::npos,
                  std::string(c.reason) == "Sec-WebSocket-Version is not 13");
        EXPECT_EQ(response.find("Sec-WebSocket-Accept"), std::string::npos);
    }
}

// A value parses one request at a time; nothing of an accepted one lingers into the next.
TEST(WebSocketUpgrade, ParseStartsOver)
{
    WebSocketUpgrade upgrade;
    ASSERT_TRUE(Parse(&upgrade, Request(Standard + "Sec-WebSocket-Protocol: binary\r\n")));
    EXPECT_FALSE(Parse(&upgrade, Request("Host: h\r\n")));
    EXPECT_FALSE(upgrade.OffersBinary());
    EXPECT_EQ(Response(upgrade).find("HTTP/1.1 400"), 0u);
    ASSERT_TRUE(Parse(&upgrade, Request(Standard)));
    EXPECT_EQ(Response(upgrade).find("HTTP/1.1 101"), 0u);
}

}  // namespace
