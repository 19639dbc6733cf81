// The WebSocket stream over a loopback pair: the test plays the browser on the client end with
// its own framing (tests/support), the stream under test serves the other end.
#include "net/WebSocketStream.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/WebSocketUpgrade.h"
#include "support/ClientConnectionHarness.h"
#include "support/LoopbackPair.h"
#include "support/WebSocketWire.h"

namespace {

using testsupport::ClientFrame;
using testsupport::ClientFrameHeader;
using testsupport::ServerFrame;
using Bytes = std::vector<uint8_t>;

Bytes Repeat(size_t size, uint8_t seed = 1)
{
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
    }
    return bytes;
}

class WebSocketStreamTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::LoopbackPair pair = testsupport::MakeLoopbackPair();
        ASSERT_TRUE(pair.server && pair.client);
        client = std::move(pair.client);
        stream.reset(new WebSocketStream(pair.server.release()));
    }

    void Send(const Bytes& bytes) { ASSERT_TRUE(client->SendAll(bytes.data(), static_cast<int32>(bytes.size()))); }
    void Send(const std::string& text) { Send(Bytes(text.begin(), text.end())); }

    // Sends the request, opens the stream and reads the whole answer.
    std::string Upgrade(const std::string& request = testsupport::WebSocketUpgradeRequest())
    {
        Send(request);
        opened = stream->Open();
        std::string answer;
        char c;
        while (answer.size() < 4 || answer.compare(answer.size() - 4, 4, "\r\n\r\n") != 0) {
            if (!client->ReceiveExact(&c, 1, 2000)) {
                break;
            }
            answer += c;
        }
        return answer;
    }

    void Open()
    {
        const std::string answer = Upgrade();
        ASSERT_TRUE(opened);
        ASSERT_EQ(answer.find("HTTP/1.1 101 Switching Protocols\r\n"), 0u) << answer;
    }

    // One frame from the stream; fails the test when none comes within 2 s.
    ServerFrame ReadFrame()
    {
        Bytes bytes;
        size_t at = 0;
        ServerFrame frame;
        for (;;) {
            const int result = testsupport::ParseServerFrame(bytes, &at, &frame);
            EXPECT_GE(result, 0) << "not a server frame";
            if (result != 0) {
                return frame;
            }
            uint8_t byte;
            if (!client->ReceiveExact(&byte, 1, 2000)) {
                ADD_FAILURE() << "no complete frame";
                return ServerFrame();
            }
            bytes.push_back(byte);
        }
    }

    Bytes Receive(size_t length, int32 timeoutMs = 2000)
    {
        Bytes out(length);
        received = stream->ReceiveExact(out.data(), static_cast<int32>(length), timeoutMs);
        return out;
    }

    std::unique_ptr<TcpSocket> client;
    std::unique_ptr<WebSocketStream> stream;
    bool opened = false;
    bool received = false;
};

TEST_F(WebSocketStreamTest, OpenAnswersWithTheAcceptValueAndTheBinaryProtocol)
{
    const std::string answer = Upgrade(testsupport::WebSocketUpgradeRequest(
        "dGhlIHNhbXBsZSBub25jZQ==", "base64, binary"));
    EXPECT_TRUE(opened);
    EXPECT_EQ(answer, "HTTP/1.1 101 Switching Protocols\r\n"
                      "Upgrade: websocket\r\n"
                      "Connection: Upgrade\r\n"
                      "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"
                      "Sec-WebSocket-Protocol: binary\r\n"
                      "\r\n");
}

TEST_F(WebSocketStreamTest, MalformedUpgradeIsRefusedWithALogLine)
{
    testsupport::CapturedLog log;
    std::string request = testsupport::WebSocketUpgradeRequest();
    request.replace(request.find("Version: 13"), 11, "Version: 12");
    const std::string answer = Upgrade(request);
    EXPECT_FALSE(opened);
    EXPECT_EQ(answer.find("HTTP/1.1 400 Bad Request\r\n"), 0u) << answer;
    EXPECT_NE(answer.find("Sec-WebSocket-Version: 13\r\n"), std::string::npos);
    EXPECT_TRUE(log.Contains("websocket upgrade from 127.0.0.1 refused: Sec-WebSocket-Version is not 13"))
        << log.Text();
    Bytes none(1);
    EXPECT_FALSE(stream->ReceiveExact(none.data(), 1, 10));
    EXPECT_FALSE(stream->SendAll("x", 1));
}

TEST_F(WebSocketStreamTest, RequestCutShortOrTooLongIsRefused)
{
    {
        testsupport::CapturedLog log;
        Send("GET / HTTP/1.1\r\nHost: x\r\n");
        client->Shutdown();
        EXPECT_FALSE(stream->Open());
        EXPECT_TRUE(log.Contains("websocket upgrade from 127.0.0.1 not received")) << log.Text();
    }
    SetUp();
    testsupport::CapturedLog log;
    std::thread sender([this] {
        const std::string pad = "X-Pad: " + std::string(100, 'p') + "\r\n";
        std::string request = "GET / HTTP/1.1\r\n";
        while (request.size() <= WebSocketUpgrade::MaxRequestSize) {
            request += pad;
        }
        client->SendAll(request.data(), static_cast<int32>(request.size()));
    });
    EXPECT_FALSE(stream->Open());
    sender.join();
    EXPECT_TRUE(log.Contains("refused: request too long")) << log.Text();
}

// Every length form, in both directions; reads take any piece of the payload and span frames.
TEST_F(WebSocketStreamTest, PayloadsOfEveryLengthForm)
{
    Open();
    const struct {
        size_t size;
        int bits;
    } cases[] = {{1, 7}, {125, 7}, {126, 16}, {65535, 16}, {65536, 64}, {100000, 64}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const Bytes payload = Repeat(c.size, static_cast<uint8_t>(c.size));
        std::thread sender([&] { Send(ClientFrame(payload)); });
        // In two reads that split the payload unevenly, and the mask with it.
        const Bytes first = Receive(c.size / 3);
        EXPECT_TRUE(received || c.size / 3 == 0);
        const Bytes second = Receive(c.size - c.size / 3);
        EXPECT_TRUE(received);
        sender.join();
        Bytes whole = first;
        whole.insert(whole.end(), second.begin(), second.end());
        EXPECT_EQ(whole, payload);
    }
    for (const size_t size : {size_t(0), size_t(5), size_t(125), size_t(126), size_t(300), size_t(20000)}) {
        SCOPED_TRACE(size);
        const Bytes payload = Repeat(size, 9);
        std::thread sender([&] {
            ASSERT_TRUE(stream->SendAll(payload.data(), static_cast<int32>(size)));
        });
        Bytes got;
        // Long sends go out as several complete binary frames.
        while (got.size() < size) {
            ServerFrame frame = ReadFrame();
            ASSERT_EQ(frame.opcode, 2);
            ASSERT_TRUE(frame.fin);
            ASSERT_FALSE(frame.payload.empty());
            EXPECT_EQ(frame.lengthBits, frame.payload.size() < 126 ? 7 : 16);
            got.insert(got.end(), frame.payload.begin(), frame.payload.end());
        }
        sender.join();
        EXPECT_EQ(got, payload);
    }
}

TEST_F(WebSocketStreamTest, FragmentsPingsAndEmptyFramesBetweenTheBytes)
{
    Open();
    Bytes traffic;
    auto add = [&traffic](const Bytes& frame) { traffic.insert(traffic.end(), frame.begin(), frame.end()); };
    add(ClientFrame(2, "ab", false));
    add(ClientFrame(9, "ping-1"));
    add(ClientFrame(0, "", false));
    add(ClientFrame(10, "unasked pong"));
    add(ClientFrame(0, "cde", false));
    add(ClientFrame(9, ""));
    add(ClientFrame(0, "f", true));
    add(ClientFrame(2, "", true));
    add(ClientFrame(2, "gh", true));
    Send(traffic);
    const Bytes got = Receive(8);
    ASSERT_TRUE(received);
    EXPECT_EQ(std::string(got.begin(), got.end()), "abcdefgh");
    const ServerFrame pong1 = ReadFrame();
    EXPECT_EQ(pong1.opcode, 10);
    EXPECT_EQ(std::string(pong1.payload.begin(), pong1.payload.end()), "ping-1");
    const ServerFrame pong2 = ReadFrame();
    EXPECT_EQ(pong2.opcode, 10);
    EXPECT_TRUE(pong2.payload.empty());
}

// Bytes right behind the request belong to the first frame.
TEST_F(WebSocketStreamTest, FrameSentTogetherWithTheRequest)
{
    const Bytes frame = ClientFrame(2, "RFB 003.003\n");
    std::string request = testsupport::WebSocketUpgradeRequest();
    request.append(frame.begin(), frame.end());
    Upgrade(request);
    ASSERT_TRUE(opened);
    const Bytes got = Receive(12);
    ASSERT_TRUE(received);
    EXPECT_EQ(std::string(got.begin(), got.end()), "RFB 003.003\n");
}

TEST_F(WebSocketStreamTest, FramesThatBreakTheProtocolEndTheStream)
{
    auto header = [](void (*change)(ClientFrameHeader&)) {
        ClientFrameHeader s;
        change(s);
        return s;
    };
    const struct {
        const char* reason;
        Bytes frame;
        int code;
    } cases[] = {
        {"unmasked client frame", ClientFrame(Repeat(4), header([](ClientFrameHeader& s) { s.masked = false; })), 1002},
        {"reserved bits set", ClientFrame(Repeat(4), header([](ClientFrameHeader& s) { s.reserved = 0x40; })), 1002},
        {"text frame", ClientFrame(1, "RFB"), 1003},
        {"unknown opcode", ClientFrame(Repeat(4), header([](ClientFrameHeader& s) { s.opcode = 3; })), 1002},
        {"unknown opcode", ClientFrame(Repeat(4), header([](ClientFrameHeader& s) { s.opcode = 0xB; })), 1002},
        {"continuation without a message", ClientFrame(0, "abc"), 1002},
        {"fragmented control frame", ClientFrame(9, "p", false), 1002},
        {"control frame over 125 bytes", ClientFrame(Repeat(126), header([](ClientFrameHeader& s) { s.opcode = 9; })), 1002},
        {"length not in its shortest form", ClientFrame(Repeat(5), header([](ClientFrameHeader& s) { s.lengthBits = 16; })), 1002},
        {"length not in its shortest form", ClientFrame(Repeat(65535), header([](ClientFrameHeader& s) { s.lengthBits = 64; })), 1002},
        {"frame too large", ClientFrame(Repeat(WebSocketMaxFramePayload + 1)), 1009},
        {"length with the top bit set",
         [] {
             Bytes header = {0x82, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 1, 1, 2, 3, 4};
             return header;
         }(),
         1002},
        {"invalid close code", ClientFrame(8, "x"), 1002},
        {"invalid close code", ClientFrame(8, std::string("\x03\xed", 2)), 1002},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        SetUp();
        Open();
        testsupport::CapturedLog log;
        std::thread sender([&] { client->SendAll(c.frame.data(), static_cast<int32>(c.frame.size())); });
        Receive(1);
        EXPECT_FALSE(received);
        EXPECT_EQ(stream->LastError(), ReceiveFailed);
        const ServerFrame close = ReadFrame();
        EXPECT_EQ(close.opcode, 8);
        EXPECT_EQ(testsupport::CloseCode(close), c.code);
        EXPECT_TRUE(log.Contains("websocket from 127.0.0.1 closed with " + std::to_string(c.code) +
                                 ": " + c.reason))
            << log.Text();
        // Nothing works after it, not even the data that might follow.
        Receive(1, 10);
        EXPECT_FALSE(received);
        EXPECT_FALSE(stream->SendAll("x", 1));
        client->Shutdown();
        sender.join();
    }
}

// A new message may not start inside a fragmented one, even after a control frame.
TEST_F(WebSocketStreamTest, NewMessageInsideAFragmentedOne)
{
    Open();
    testsupport::CapturedLog log;
    Bytes traffic = ClientFrame(2, "ab", false);
    const Bytes ping = ClientFrame(9, "");
    const Bytes next = ClientFrame(2, "cd", true);
    traffic.insert(traffic.end(), ping.begin(), ping.end());
    traffic.insert(traffic.end(), next.begin(), next.end());
    Send(traffic);
    Receive(4);
    EXPECT_FALSE(received);
    EXPECT_EQ(ReadFrame().opcode, 10);
    EXPECT_EQ(testsupport::CloseCode(ReadFrame()), 1002);
    EXPECT_TRUE(log.Contains("closed with 1002: new message inside a fragmented one")) << log.Text();
}

TEST_F(WebSocketStreamTest, CloseFromTheViewerIsAnsweredAndEndsTheStream)
{
    Open();
    testsupport::CapturedLog log;
    Bytes traffic = ClientFrame(2, "a");
    const Bytes close = ClientFrame(8, std::string("\x03\xe9" "bye", 5));
    traffic.insert(traffic.end(), close.begin(), close.end());
    Send(traffic);
    Receive(2);
    EXPECT_FALSE(received);
    const ServerFrame answer = ReadFrame();
    EXPECT_EQ(answer.opcode, 8);
    EXPECT_EQ(testsupport::CloseCode(answer), 1001);
    EXPECT_TRUE(log.Contains("websocket from 127.0.0.1 closed by the viewer (1001)")) << log.Text();
    Receive(1, 10);
    EXPECT_FALSE(received);
}

// The stream keeps the socket's time-out meaning: nothing taken is TimedOut, a pause inside
// the data (also inside a frame header) is a failure.
TEST_F(WebSocketStreamTest, TimeOutsAsTheSocketHasThem)
{
    Open();
    Receive(1, 50);
    EXPECT_FALSE(received);
    EXPECT_EQ(stream->LastError(), TimedOut);

    // Control frames alone carry no data: still nothing taken.
    Send(ClientFrame(9, "x"));
    Receive(1, 100);
    EXPECT_FALSE(received);
    EXPECT_EQ(stream->LastError(), TimedOut);
    EXPECT_EQ(ReadFrame().opcode, 10);

    // A data frame's header without its payload yet: nothing taken either.
    Bytes frame = ClientFrame(2, "xyz");
    Send(Bytes(frame.begin(), frame.begin() + 6));
    Receive(3, 100);
    EXPECT_FALSE(received);
    EXPECT_EQ(stream->LastError(), TimedOut);
    Send(Bytes(frame.begin() + 6, frame.end()));
    Bytes got = Receive(3);
    ASSERT_TRUE(received);
    EXPECT_EQ(std::string(got.begin(), got.end()), "xyz");

    // Part of the data, then a pause before the next frame.
    Send(ClientFrame(2, "ab"));
    Receive(3, 100);
    EXPECT_FALSE(received);
    EXPECT_EQ(stream->LastError(), ReceiveFailed);
}

TEST_F(WebSocketStreamTest, PauseInsideAHeaderIsAFailure)
{
    Open();
    const Bytes frame = ClientFrame(Repeat(300));
    Send(Bytes(frame.begin(), frame.begin() + 3));
    Receive(1, 100);
    EXPECT_FALSE(received);
    EXPECT_EQ(stream->LastError(), ReceiveFailed);
}

// Shutdown reaches the socket underneath: the viewer sees the end, the stream fails.
TEST_F(WebSocketStreamTest, ShutdownEndsTheSocketUnderneath)
{
    Open();
    std::thread stopper([this] { stream->Shutdown(); });
    stopper.join();
    uint8_t byte;
    EXPECT_FALSE(client->ReceiveExact(&byte, 1, 300));
    EXPECT_NE(client->LastError(), TimedOut);
    Receive(1, 100);
    EXPECT_FALSE(received);
    EXPECT_FALSE(stream->SendAll("x", 1));
}

TEST_F(WebSocketStreamTest, AddressAndLimitsComeFromTheSocket)
{
    const AddressText address = stream->PeerAddressText();
    EXPECT_EQ(std::wstring(address.text), L"127.0.0.1");
    EXPECT_EQ(stream->ReceiveTimeoutMs(), 5000);
}

}  // namespace
