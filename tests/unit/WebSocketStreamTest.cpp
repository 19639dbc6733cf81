// The WebSocket stream over a loopback pair: the test plays the browser on the client end with
// its own framing (tests/support), the stream under test serves the other end and is driven
// as its callers drive it: Receive again while it has bytes buffered, else wait for its socket.
#include "net/WebSocketStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/BlockingReads.h"
#include "net/WebSocketUpgrade.h"
#include "platform/Socket.h"
#include "support/ClientConnectionHarness.h"
#include "support/LoopbackPair.h"
#include "support/WebSocketWire.h"

namespace {

using testsupport::ClientFrame;
using testsupport::ClientFrameHead;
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

Bytes Text(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

void Append(Bytes* to, const Bytes& bytes)
{
    to->insert(to->end(), bytes.begin(), bytes.end());
}

ClientFrameHeader Header(uint8_t opcode, bool fin = true, const uint8_t* mask = nullptr)
{
    ClientFrameHeader header;
    header.opcode = opcode;
    header.fin = fin;
    if (mask != nullptr) {
        std::copy(mask, mask + 4, header.mask);
    }
    return header;
}

// The server's socket seen through a layer that cuts the traffic: every read gives at most
// piece bytes (0: as much as asked). With readAhead it reads all the socket has at once and
// keeps the rest, as a TLS layer does, so that bytes wait where no readability tells of them.
class PiecewiseStream : public ByteStream {
public:
    PiecewiseStream(TcpSocket* socket, int32 piece, bool readAhead)
        : socket(socket), piece(piece), readAhead(readAhead)
    {
    }
    SocketHandle Handle() const override { return socket->Handle(); }
    int32 Receive(uint8* buffer, int32 capacity) override
    {
        const int32 limit = piece > 0 ? std::min(piece, capacity) : capacity;
        if (!readAhead) {
            return socket->Receive(buffer, limit);
        }
        if (heldAt == held.size()) {
            held.resize(1 << 17);
            heldAt = 0;
            const int32 got = socket->Receive(held.data(), static_cast<int32>(held.size()));
            held.resize(got > 0 ? static_cast<size_t>(got) : 0);
            if (got <= 0) {
                return got;
            }
        }
        const size_t take = std::min(held.size() - heldAt, static_cast<size_t>(limit));
        std::copy(held.begin() + heldAt, held.begin() + heldAt + take, buffer);
        heldAt += take;
        return static_cast<int32>(take);
    }
    bool HasBuffered() const override { return heldAt < held.size(); }
    bool SendAll(const void* data, int32 length) override { return socket->SendAll(data, length); }
    void SetSendStallLimitMs(uint32 limitMs) override { socket->SetSendStallLimitMs(limitMs); }
    bool QueuedBytes(uint32* count) const override { return socket->QueuedBytes(count); }
    uint32 BytesSent() const override { return socket->BytesSent(); }
    void Shutdown() override { socket->Shutdown(); }
    int32 LastError() const override { return socket->LastError(); }
    AddressText PeerAddressText() const override { return socket->PeerAddressText(); }

private:
    std::unique_ptr<TcpSocket> socket;
    int32 piece;
    bool readAhead;
    Bytes held;
    size_t heldAt = 0;
};

struct Drained {
    Bytes data;
    bool ended = false;
    // Receive calls that gave nothing although HasBuffered said it had something: a caller
    // that trusts HasBuffered would spin on them.
    int emptyBufferedReads = 0;
};

// Drives stream as its callers must, until want bytes came, the stream ended, or nothing
// arrived for 2 s. Bounded in calls as well as time.
Drained Drive(ByteStream* stream, size_t want, int32 capacity)
{
    Drained out;
    Bytes buffer(static_cast<size_t>(std::max(capacity, 1)));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (size_t calls = 0; out.data.size() < want && calls < 4 * want + 100000; ++calls) {
        const bool buffered = stream->HasBuffered();
        const int32 got = stream->Receive(buffer.data(), capacity);
        if (got < 0) {
            out.ended = true;
            break;
        }
        if (got == 0 && buffered && capacity > 0) {
            ++out.emptyBufferedReads;
        }
        out.data.insert(out.data.end(), buffer.begin(), buffer.begin() + got);
        if (got == 0 && !stream->HasBuffered() &&
            (std::chrono::steady_clock::now() > end ||
             SocketWaitReadable(stream->Handle(), 2000) != 1)) {
            break;
        }
    }
    return out;
}

// Takes everything the stream can take now, without waiting: what it decodes, and whether it
// ended. For a test that pauses between the pieces it sends.
Drained TakeWhatArrived(ByteStream* stream, int32 capacity)
{
    Drained out;
    Bytes buffer(static_cast<size_t>(std::max(capacity, 1)));
    for (int calls = 0; calls < 100000; ++calls) {
        const int32 got = stream->Receive(buffer.data(), capacity);
        if (got < 0) {
            out.ended = true;
            break;
        }
        out.data.insert(out.data.end(), buffer.begin(), buffer.begin() + got);
        if (got == 0 && (stream->HasBuffered() ? capacity == 0
                                               : SocketWaitReadable(stream->Handle(), 0) != 1)) {
            break;  // nothing has arrived, or only payload that waits for room
        }
    }
    return out;
}

class WebSocketStreamTest : public ::testing::Test {
protected:
    void SetUp() override { Connect(0, false); }

    // A new pair; the stream reads the server's end through a PiecewiseStream when piece or
    // readAhead asks for one.
    void Connect(int32 piece, bool readAhead)
    {
        stream.reset();
        testsupport::LoopbackPair pair = testsupport::MakeLoopbackPair();
        ASSERT_TRUE(pair.server && pair.client);
        client = std::move(pair.client);
        ByteStream* inner = pair.server.get();
        if (piece > 0 || readAhead) {
            inner = new PiecewiseStream(pair.server.get(), piece, readAhead);
        }
        pair.server.release();
        stream.reset(new WebSocketStream(inner));
    }

    void Send(const Bytes& bytes)
    {
        ASSERT_TRUE(client->SendAll(bytes.data(), static_cast<int32>(bytes.size())));
    }
    void Send(const std::string& text) { Send(Text(text)); }

    // Sends from a thread of its own, for traffic longer than the sockets hold.
    std::thread SendLater(const Bytes& bytes)
    {
        return std::thread([this, bytes] {
            EXPECT_TRUE(client->SendAll(bytes.data(), static_cast<int32>(bytes.size())));
        });
    }

    // The HTTP answer the client has received, up to its empty line.
    std::string ReadAnswer()
    {
        std::string answer;
        while (answer.size() < 4096 &&
               (answer.size() < 4 || answer.compare(answer.size() - 4, 4, "\r\n\r\n") != 0)) {
            char c;
            int32 error;
            if (!BlockingReceive(client.get(), &c, 1, 2000, false, &error)) {
                break;
            }
            answer += c;
        }
        return answer;
    }

    // Sends the request, opens the stream (as the connection does) and reads the answer.
    std::string Upgrade(const std::string& request = testsupport::WebSocketUpgradeRequest())
    {
        Send(request);
        opened = BlockingOpen(stream.get(), 2000);
        return ReadAnswer();
    }

    void Open()
    {
        const std::string answer = Upgrade();
        ASSERT_TRUE(opened);
        ASSERT_EQ(answer.find("HTTP/1.1 101 Switching Protocols\r\n"), 0u) << answer;
    }

    // One frame from the server; fails the test when none comes within 2 s.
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
            int32 error;
            if (!BlockingReceive(client.get(), &byte, 1, 2000, false, &error)) {
                ADD_FAILURE() << "no complete frame";
                return ServerFrame();
            }
            bytes.push_back(byte);
        }
    }

    // True when the server has sent nothing more (all it sends, it sends inside the call that
    // decoded the reason, so a short look is enough).
    bool ClientHearsNothing(int32 lookMs = 20) { return SocketWaitReadable(client->Handle(), lookMs) == 0; }

    // Exactly length bytes from the stream within 2 s; received tells whether they came.
    Bytes Receive(size_t length, int32 timeoutMs = 2000)
    {
        Bytes out(length);
        received = BlockingReceive(stream.get(), out.data(), static_cast<int32>(length),
                                   timeoutMs, false, &receiveError);
        return out;
    }

    std::unique_ptr<TcpSocket> client;
    std::unique_ptr<WebSocketStream> stream;
    bool opened = false;
    bool received = false;
    int32 receiveError = NoError;
};

const char* const ExactAnswer = "HTTP/1.1 101 Switching Protocols\r\n"
                                "Upgrade: websocket\r\n"
                                "Connection: Upgrade\r\n"
                                "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"
                                "Sec-WebSocket-Protocol: binary\r\n"
                                "\r\n";

TEST_F(WebSocketStreamTest, UpgradeIsAnsweredAndTheStreamIsReadyOnlyThen)
{
    EXPECT_FALSE(stream->Ready());
    uint8_t none[1];
    EXPECT_EQ(stream->Receive(none, 1), 0);
    EXPECT_FALSE(stream->SendAll("x", 1)) << "nothing may be sent before the answer";
    EXPECT_EQ(Upgrade(testsupport::WebSocketUpgradeRequest("dGhlIHNhbXBsZSBub25jZQ==",
                                                           "base64, binary")),
              ExactAnswer);
    EXPECT_TRUE(opened);
    EXPECT_TRUE(stream->Ready());
    EXPECT_FALSE(stream->HasBuffered());
    EXPECT_EQ(std::wstring(stream->PeerAddressText().text), L"127.0.0.1");

    // Without the binary subprotocol the answer names none.
    SetUp();
    const std::string answer = Upgrade(testsupport::WebSocketUpgradeRequest("dGhlIHNhbXBsZSBub25jZQ==", ""));
    EXPECT_TRUE(opened);
    EXPECT_EQ(answer.find("Sec-WebSocket-Protocol"), std::string::npos) << answer;
}

TEST_F(WebSocketStreamTest, BadRequestsAreAnswered400WithALogLine)
{
    const struct {
        const char* from;
        const char* to;
        const char* reason;
        bool namesVersion;
    } cases[] = {
        {"Version: 13", "Version: 12", "Sec-WebSocket-Version is not 13", true},
        {"Connection: Upgrade\r\n", "", "no Connection: Upgrade", false},
        {"GET / HTTP/1.1", "POST / HTTP/1.1", "not a GET request", false},
        {"Key: dGhlIHNhbXBsZSBub25jZQ==", "Key: c2hvcnQ=", "Sec-WebSocket-Key is not 16 bytes in base64", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        SetUp();
        testsupport::CapturedLog log;
        std::string request = testsupport::WebSocketUpgradeRequest();
        request.replace(request.find(c.from), std::string(c.from).size(), c.to);
        const std::string answer = Upgrade(request);
        EXPECT_FALSE(opened);
        EXPECT_EQ(answer.find("HTTP/1.1 400 Bad Request\r\n"), 0u) << answer;
        EXPECT_EQ(answer.find("Sec-WebSocket-Version: 13\r\n") != std::string::npos, c.namesVersion);
        EXPECT_TRUE(log.Contains(std::string("websocket upgrade from 127.0.0.1 refused: ") + c.reason))
            << log.Text();
        EXPECT_EQ(stream->LastError(), StreamProtocolFailed);
        uint8_t none[1];
        EXPECT_EQ(stream->Receive(none, 1), -1);
        EXPECT_FALSE(stream->HasBuffered());
        EXPECT_FALSE(stream->Ready());
        EXPECT_FALSE(stream->SendAll("x", 1));
    }
}

// The request may be exactly as long as the limit; a byte more without its end is refused
// as soon as the limit is reached, and a request cut short by the peer is no request.
TEST_F(WebSocketStreamTest, RequestAtTheLimitTooLongOrCutShort)
{
    std::string request = testsupport::WebSocketUpgradeRequest();
    const size_t room = WebSocketUpgrade::MaxRequestSize - request.size() - std::string("X-Pad: \r\n").size();
    request.insert(request.size() - 2, "X-Pad: " + std::string(room, 'p') + "\r\n");
    ASSERT_EQ(request.size(), size_t(WebSocketUpgrade::MaxRequestSize));
    EXPECT_EQ(Upgrade(request), ExactAnswer);
    EXPECT_TRUE(opened);

    {
        SetUp();
        testsupport::CapturedLog log;
        request.insert(request.size() - 2, "X");
        const std::string answer = Upgrade(request);
        EXPECT_FALSE(opened);
        EXPECT_EQ(answer.find("HTTP/1.1 400 Bad Request\r\n"), 0u) << answer;
        EXPECT_TRUE(log.Contains("websocket upgrade from 127.0.0.1 refused: request too long")) << log.Text();
    }
    {
        SetUp();
        testsupport::CapturedLog log;
        Send("GET / HTTP/1.1\r\nHost: x\r\n");
        client->Shutdown();
        EXPECT_FALSE(BlockingOpen(stream.get(), 2000));
        EXPECT_TRUE(log.Contains("websocket upgrade from 127.0.0.1 not received")) << log.Text();
        EXPECT_FALSE(stream->HasBuffered());
    }
}

// Frames that came with the request belong to the stream: control frames are answered while
// it is opened, data waits for the first read.
TEST_F(WebSocketStreamTest, FramesRightBehindTheRequest)
{
    std::string request = testsupport::WebSocketUpgradeRequest();
    Bytes wire(request.begin(), request.end());
    Append(&wire, ClientFrame(9, "early ping"));
    Append(&wire, ClientFrame(2, "RFB 003.008\n"));
    Send(wire);
    ASSERT_TRUE(BlockingOpen(stream.get(), 2000));
    EXPECT_FALSE(TakeWhatArrived(stream.get(), 0).ended);
    EXPECT_EQ(ReadAnswer(), ExactAnswer);
    const ServerFrame pong = ReadFrame();
    EXPECT_EQ(pong.opcode, 10);
    EXPECT_EQ(pong.payload, Text("early ping"));
    EXPECT_TRUE(stream->HasBuffered());
    uint8_t got[64];
    EXPECT_EQ(stream->Receive(got, sizeof got), 12);
    EXPECT_EQ(std::string(got, got + 12), "RFB 003.008\n");
    EXPECT_FALSE(stream->HasBuffered());
}

// Client traffic with what the server must make of it.
struct Traffic {
    Bytes wire;
    Bytes data;               // the payload bytes of the data frames, in order
    std::vector<Bytes> pings;  // the pongs' payloads, in order

    Traffic& Data(const Bytes& payload, uint8_t opcode = 2, bool fin = true, const uint8_t* mask = nullptr)
    {
        Append(&wire, ClientFrame(payload, Header(opcode, fin, mask)));
        Append(&data, payload);
        return *this;
    }
    Traffic& Ping(const Bytes& payload)
    {
        Append(&wire, ClientFrame(payload, Header(9)));
        pings.push_back(payload);
        return *this;
    }
    Traffic& Pong(const Bytes& payload)
    {
        Append(&wire, ClientFrame(payload, Header(10)));
        return *this;
    }
};

// Every parser on the way (request, headers, control frames, masks) cut anywhere: fed one
// byte per read of the socket, or through a layer that holds bytes back, and read in pieces
// of every size, the stream gives the same bytes and pongs as when everything comes whole.
TEST_F(WebSocketStreamTest, AnyCutOfTheTrafficGivesTheSameBytes)
{
    const uint8_t zeroMask[4] = {0, 0, 0, 0};
    const uint8_t fullMask[4] = {0xFF, 0x80, 0x01, 0xFE};
    const struct {
        const char* name;
        Traffic traffic;
    } cases[] = {
        {"small", Traffic().Data(Text("hello"))},
        {"16-bit length", Traffic().Data(Repeat(300, 3)).Data(Repeat(65535, 4))},
        {"64-bit length", Traffic().Data(Repeat(70001, 5))},
        {"fragments with control frames between",
         Traffic()
             .Data(Text("ab"), 2, false)
             .Ping(Text("ping-1"))
             .Data(Bytes(), 0, false)
             .Pong(Text("unasked pong"))
             .Data(Repeat(200, 6), 0, false)
             .Ping(Bytes())
             .Data(Text("f"), 0, true)
             .Data(Bytes(), 2, true)
             .Ping(Repeat(125, 7))
             .Data(Text("gh"))},
        {"masks",
         Traffic()
             .Data(Repeat(7, 8), 2, true, zeroMask)
             .Data(Repeat(13, 9), 2, false, fullMask)
             .Data(Repeat(130, 10), 0, true, fullMask)
             .Data(Repeat(3, 11))},
    };
    const struct {
        int32 piece;
        bool readAhead;
    } cuts[] = {{0, false}, {1, false}, {1, true}, {5, true}, {0, true}};
    for (const auto& c : cases) {
        for (const auto& cut : cuts) {
            for (const int32 capacity : {1, 3, 1 << 16}) {
                SCOPED_TRACE(std::string(c.name) + ", piece " + std::to_string(cut.piece) +
                             (cut.readAhead ? " read ahead" : "") + ", reads of " +
                             std::to_string(capacity));
                Connect(cut.piece, cut.readAhead);
                const std::string request = testsupport::WebSocketUpgradeRequest();
                Bytes wire(request.begin(), request.end());
                Append(&wire, c.traffic.wire);
                std::thread sender = SendLater(wire);
                const Drained got = Drive(stream.get(), c.traffic.data.size(), capacity);
                sender.join();
                EXPECT_FALSE(got.ended);
                EXPECT_EQ(got.emptyBufferedReads, 0);
                EXPECT_TRUE(got.data == c.traffic.data) << got.data.size() << " bytes";
                EXPECT_FALSE(stream->HasBuffered());
                EXPECT_EQ(ReadAnswer(), ExactAnswer);
                for (const Bytes& ping : c.traffic.pings) {
                    const ServerFrame pong = ReadFrame();
                    EXPECT_EQ(pong.opcode, 10);
                    EXPECT_TRUE(pong.fin);
                    EXPECT_EQ(pong.payload, ping);
                }
                EXPECT_TRUE(ClientHearsNothing(1));
                if (HasFailure()) {
                    return;
                }
            }
        }
    }
}

// A header cut at each of its bytes, with the stream read (and finding nothing) while the
// rest is on its way, is taken whole once it comes; the stream goes on after every one.
TEST_F(WebSocketStreamTest, HeaderCutAtEveryByteWithPausesKeepsTheStream)
{
    Open();
    for (const size_t size : {size_t(5), size_t(300), size_t(70000)}) {
        const Bytes payload = Repeat(size, static_cast<uint8_t>(size));
        const Bytes frame = ClientFrame(payload);
        const size_t headerSize = frame.size() - size;
        for (size_t cut = 1; cut <= headerSize; ++cut) {
            SCOPED_TRACE("payload " + std::to_string(size) + ", cut after " + std::to_string(cut));
            Send(Bytes(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(cut)));
            ASSERT_EQ(SocketWaitReadable(stream->Handle(), 2000), 1);
            for (int pause = 0; pause < 3; ++pause) {
                const Drained early = TakeWhatArrived(stream.get(), 1 << 16);
                EXPECT_FALSE(early.ended);
                EXPECT_TRUE(early.data.empty());
                EXPECT_FALSE(stream->HasBuffered());
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            std::thread sender =
                SendLater(Bytes(frame.begin() + static_cast<std::ptrdiff_t>(cut), frame.end()));
            const Bytes got = Receive(size);
            sender.join();
            ASSERT_TRUE(received) << receiveError;
            EXPECT_TRUE(got == payload);
            EXPECT_TRUE(stream->Ready());
        }
    }
    EXPECT_TRUE(ClientHearsNothing()) << "no close for a header that took its time";
}

// The longest ClientCutText the RFB code keeps, in the one frame a browser sends it in.
TEST_F(WebSocketStreamTest, OneMebibyteCutTextInOneFrameArrivesWhole)
{
    Open();
    const uint32_t length = 1u << 20;
    Bytes message = {6, 0, 0, 0, uint8_t(length >> 24), uint8_t(length >> 16), uint8_t(length >> 8),
                     uint8_t(length)};
    Append(&message, Repeat(length, 42));
    Bytes wire = ClientFrame(message);
    Append(&wire, ClientFrame(2, "next"));
    std::thread sender = SendLater(wire);
    const Bytes got = Receive(message.size());
    const Bytes next = Receive(4);
    sender.join();
    ASSERT_TRUE(received) << receiveError;
    EXPECT_TRUE(got == message);
    EXPECT_EQ(next, Text("next"));
}

// A frame as long as the longest RFB message is taken and streamed; none longer. Only the
// header is made: nothing of the announced gigabytes is sent.
TEST_F(WebSocketStreamTest, FrameLengthLimit)
{
    Open();
    ClientFrameHeader header;
    Bytes wire = ClientFrameHead(WebSocketMaxFramePayload, header);
    const Bytes start = {6, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    for (size_t i = 0; i < start.size(); ++i) {
        wire.push_back(start[i] ^ header.mask[i % 4]);
    }
    Send(wire);
    EXPECT_EQ(Receive(start.size()), start);
    EXPECT_TRUE(received);
    EXPECT_TRUE(stream->Ready());
    EXPECT_TRUE(ClientHearsNothing());

    SetUp();
    Open();
    testsupport::CapturedLog log;
    Send(ClientFrameHead(WebSocketMaxFramePayload + 1));
    Receive(1);
    EXPECT_FALSE(received);
    EXPECT_EQ(receiveError, StreamProtocolFailed);
    EXPECT_EQ(testsupport::CloseCode(ReadFrame()), 1009);
    EXPECT_TRUE(log.Contains("websocket from 127.0.0.1 closed with 1009: frame too large")) << log.Text();
}

TEST_F(WebSocketStreamTest, FramesThatBreakTheProtocolEndTheStream)
{
    auto frame = [](const Bytes& payload, void (*change)(ClientFrameHeader&)) {
        ClientFrameHeader header;
        change(header);
        return ClientFrame(payload, header);
    };
    const Bytes newMessageInside = [] {
        Bytes wire = ClientFrame(2, "ab", false);
        Append(&wire, ClientFrame(9, "between"));
        Append(&wire, ClientFrame(2, "cd", true));
        return wire;
    }();
    const struct {
        const char* reason;
        Bytes frame;
        int code;
        const char* dataBefore = "";  // of the frames ahead of the one refused
        int pongs = 0;
    } cases[] = {
        {"unmasked client frame", frame(Repeat(4), [](ClientFrameHeader& s) { s.masked = false; }), 1002},
        {"reserved bits set", frame(Repeat(4), [](ClientFrameHeader& s) { s.reserved = 0x40; }), 1002},
        {"reserved bits set", frame(Bytes(), [](ClientFrameHeader& s) { s.reserved = 0x10; s.opcode = 9; }), 1002},
        {"text frame", ClientFrame(1, "RFB"), 1003},
        {"unknown opcode", frame(Repeat(4), [](ClientFrameHeader& s) { s.opcode = 3; }), 1002},
        {"unknown opcode", frame(Repeat(4), [](ClientFrameHeader& s) { s.opcode = 0xB; }), 1002},
        {"continuation without a message", ClientFrame(0, "abc"), 1002},
        {"new message inside a fragmented one", newMessageInside, 1002, "ab", 1},
        {"fragmented control frame", ClientFrame(9, "p", false), 1002},
        {"control frame over 125 bytes", frame(Repeat(126), [](ClientFrameHeader& s) { s.opcode = 9; }), 1002},
        {"length not in its shortest form", frame(Repeat(5), [](ClientFrameHeader& s) { s.lengthBits = 16; }), 1002},
        {"length not in its shortest form", frame(Repeat(65535), [](ClientFrameHeader& s) { s.lengthBits = 64; }), 1002},
        {"frame too large", ClientFrameHead(WebSocketMaxFramePayload + 1), 1009},
        {"length with the top bit set", {0x82, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 1, 1, 2, 3, 4}, 1002},
        {"invalid close code", ClientFrame(8, "x"), 1002},
        {"invalid close code", ClientFrame(8, std::string("\x03\xed", 2)), 1002},
        {"invalid close code", ClientFrame(8, std::string("\x03\xec", 2)), 1002},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        SetUp();
        Open();
        testsupport::CapturedLog log;
        // Data ahead of the frame, in the same read, is still given.
        Bytes wire = ClientFrame(2, "ok");
        Append(&wire, c.frame);
        const Bytes data = Text(std::string("ok") + c.dataBefore);
        Send(wire);
        EXPECT_EQ(Receive(data.size()), data);
        EXPECT_TRUE(received);
        Receive(1);
        EXPECT_FALSE(received);
        EXPECT_EQ(receiveError, StreamProtocolFailed);
        for (int i = 0; i < c.pongs; ++i) {
            EXPECT_EQ(ReadFrame().opcode, 10);
        }
        const ServerFrame close = ReadFrame();
        EXPECT_EQ(close.opcode, 8);
        EXPECT_EQ(testsupport::CloseCode(close), c.code);
        EXPECT_TRUE(log.Contains("websocket from 127.0.0.1 closed with " + std::to_string(c.code) +
                                 ": " + c.reason))
            << log.Text();
        // Nothing works after it, not even the data that may follow, and nothing is pending.
        Send(ClientFrame(2, "after"));
        uint8_t byte;
        EXPECT_EQ(stream->Receive(&byte, 1), -1);
        EXPECT_FALSE(stream->HasBuffered());
        EXPECT_FALSE(stream->Ready());
        EXPECT_FALSE(stream->SendAll("x", 1));
        EXPECT_EQ(stream->LastError(), StreamProtocolFailed);
        EXPECT_TRUE(ClientHearsNothing());
    }
}

TEST_F(WebSocketStreamTest, PingsAreAnsweredEvenByAnEmptyRead)
{
    Open();
    const Bytes longest = Repeat(125, 3);
    Bytes wire = ClientFrame(longest, Header(9));
    Append(&wire, ClientFrame(10, "unasked pong"));
    Append(&wire, ClientFrame(9, ""));
    Send(wire);
    ASSERT_EQ(SocketWaitReadable(stream->Handle(), 2000), 1);
    // The connection drives its stream with reads of nothing while it has no room.
    const Drained got = TakeWhatArrived(stream.get(), 0);
    EXPECT_FALSE(got.ended);
    ServerFrame pong = ReadFrame();
    EXPECT_EQ(pong.opcode, 10);
    EXPECT_EQ(pong.payload, longest);
    pong = ReadFrame();
    EXPECT_EQ(pong.opcode, 10);
    EXPECT_TRUE(pong.payload.empty());
    EXPECT_TRUE(ClientHearsNothing());
}

TEST_F(WebSocketStreamTest, CloseFromTheViewerIsEchoedAndEndsTheStreamAfterItsData)
{
    const struct {
        std::string payload;
        int code;  // 0: no code, echoed without one
    } cases[] = {
        {std::string("\x03\xe9" "bye", 5), 1001},
        {std::string("\x03\xe8", 2), 1000},
        {std::string("\x0f\xa0" "app", 5), 4000},
        {"", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        SetUp();
        Open();
        testsupport::CapturedLog log;
        Bytes wire = ClientFrame(2, "a");
        Append(&wire, ClientFrame(8, c.payload));
        Send(wire);
        EXPECT_EQ(Receive(1), Text("a"));
        EXPECT_TRUE(received);
        Receive(1);
        EXPECT_FALSE(received);
        EXPECT_EQ(receiveError, ReceiveFailed);
        const ServerFrame answer = ReadFrame();
        EXPECT_EQ(answer.opcode, 8);
        EXPECT_EQ(answer.payload.size(), c.code == 0 ? 0u : 2u);
        EXPECT_EQ(testsupport::CloseCode(answer), c.code);
        EXPECT_TRUE(log.Contains("websocket from 127.0.0.1 closed by the viewer (" +
                                 std::to_string(c.code) + ")"))
            << log.Text();
        EXPECT_FALSE(stream->HasBuffered());
        EXPECT_FALSE(stream->SendAll("x", 1));
        EXPECT_TRUE(ClientHearsNothing());
    }
}

// Each send is whole binary frames in the shortest length form; long ones are several.
TEST_F(WebSocketStreamTest, SentBytesGoOutInBinaryFrames)
{
    Open();
    for (const size_t size : {size_t(0), size_t(5), size_t(125), size_t(126), size_t(300), size_t(20000)}) {
        SCOPED_TRACE(size);
        const Bytes payload = Repeat(size, 9);
        std::thread sender([&] { EXPECT_TRUE(stream->SendAll(payload.data(), static_cast<int32>(size))); });
        Bytes got;
        while (got.size() < size && !HasFailure()) {
            const ServerFrame frame = ReadFrame();
            EXPECT_EQ(frame.opcode, 2);
            EXPECT_TRUE(frame.fin);
            EXPECT_FALSE(frame.payload.empty());
            EXPECT_EQ(frame.lengthBits, frame.payload.size() < 126 ? 7 : 16);
            Append(&got, frame.payload);
        }
        sender.join();
        EXPECT_EQ(got, payload);
    }
    EXPECT_TRUE(ClientHearsNothing()) << "an empty send sends nothing";
}

// Shutdown reaches the socket underneath: the viewer sees the end, the stream fails.
TEST_F(WebSocketStreamTest, ShutdownEndsTheSocketUnderneath)
{
    Open();
    std::thread stopper([this] { stream->Shutdown(); });
    stopper.join();
    uint8_t byte;
    int32 error;
    EXPECT_FALSE(BlockingReceive(client.get(), &byte, 1, 2000, false, &error));
    EXPECT_NE(error, TimedOut);
    Receive(1);
    EXPECT_FALSE(received);
    EXPECT_NE(receiveError, TimedOut);
    EXPECT_FALSE(stream->SendAll("x", 1));
}

}  // namespace
