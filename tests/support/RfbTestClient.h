#ifndef VTS_TESTS_SUPPORT_RFBTESTCLIENT_H
#define VTS_TESTS_SUPPORT_RFBTESTCLIENT_H

// A small synchronous RFB 3.3 viewer for loopback tests. It speaks the whole handshake (None
// and VNC authentication), sends every client message this server knows (and any bytes a test
// wants), reads FramebufferUpdate with Raw, Hextile, Tight and ZRLE rectangles, SetColourMapEntries
// and ServerCutText, and keeps a frame buffer of what it received, in the pixel format it
// asked for. One thread. Connected with ConnectWebSocket it speaks the same RFB inside
// WebSocket frames, as a browser does: every Send is one masked binary frame, pings are
// answered, and received payloads are joined into one byte stream.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Socket.h"
#include "screen/PixelFormat.h"

namespace testsupport {

class TightDecoder;
class WireLayer;
class ZrleDecoder;

class RfbTestClient {
public:
    struct ReceivedRect {
        int x, y, w, h;
        int32_t encoding;
    };
    enum class Message {
        FramebufferUpdate, ColourMap, CutText, Fence, EndOfContinuousUpdates, TimedOut, Closed,
        Error
    };
    // A cursor pseudo-rectangle: its header and the bytes after it, as sent.
    struct ReceivedCursor {
        int32_t encoding;
        int hotX, hotY, w, h;
        std::vector<uint8_t> body;
    };
    // A DesktopSize or ExtendedDesktopSize rectangle: its header and the bytes after it.
    struct ReceivedSize {
        int32_t encoding;
        int x, y, w, h;
        std::vector<uint8_t> body;
    };
    struct ReceivedFence {
        uint32_t flags;
        std::vector<uint8_t> payload;
    };

    RfbTestClient();
    ~RfbTestClient();
    RfbTestClient(const RfbTestClient&) = delete;
    RfbTestClient& operator=(const RfbTestClient&) = delete;

    bool Connect(int port);
    // The same from a source address of its own (see support/SourceAddress.h).
    bool ConnectFrom(uint32_t source, int port);
    // The receive buffer of later connections (0: the system's).
    void SetReceiveBufferBytes(int bytes) { receiveBufferBytes = bytes; }
    // Later connections carry their bytes through layer (TLS, say), opened right after the
    // TCP connection; nullptr for the socket itself. The layer must outlive its connections.
    void UseWireLayer(WireLayer* layer) { wireLayer = layer; }
    // Serves a connection that was made the other way round (the server called us); takes
    // ownership of the handle.
    void Adopt(SocketHandle connected);
    // Connects and asks for the upgrade (Sec-WebSocket-Protocol: protocols, none when empty);
    // true when the answer is 101 with the right accept value. The answer is kept in
    // upgradeAnswer either way.
    bool ConnectWebSocket(int port, const std::string& protocols = "binary", int timeoutMs = 5000);
    void Close();

    // Bytes as they are, past the WebSocket framing (a frame of a test's own making).
    bool SendWire(const void* data, size_t length);
    std::string upgradeAnswer;
    // The status code of the server's close frame; -1 until one came.
    int closeCode = -1;
    int pongs = 0;

    // Raw traffic. Receive waits at most timeoutMs in all.
    bool Send(const void* data, size_t length);
    bool Receive(void* data, size_t length, int timeoutMs = 5000);
    bool SendBytes(const std::vector<uint8_t>& bytes) { return Send(bytes.data(), bytes.size()); }
    // True when the server closes the connection within timeoutMs; bytes that arrive before
    // are discarded and counted into *discarded.
    bool WaitForClose(int timeoutMs, size_t* discarded = nullptr);
    // True when no byte arrives within ms (and the connection is still open).
    bool Silent(int ms);

    // Handshake steps.
    std::string ReadVersion();
    bool SendVersion(const std::string& text = "RFB 003.003\n");
    bool ReadUint32(uint32_t* value, int timeoutMs = 5000);
    // Reads the challenge, encrypts it with password, sends the response.
    bool AnswerChallenge(const std::string& password);
    bool SendClientInit(bool shared = true);
    bool ReadServerInit();
    // The whole handshake; with a password when the server asks for one. True once ServerInit
    // has been read.
    bool Handshake(const std::string& password = "");

    // Client messages.
    bool SendSetPixelFormat(const PixelFormat& format);
    bool SendFixColourMapEntries();
    bool SendSetEncodings(const std::vector<int32_t>& encodings);
    bool SendUpdateRequest(bool incremental, int x, int y, int w, int h);
    bool SendFullUpdateRequest(bool incremental) { return SendUpdateRequest(incremental, 0, 0, width, height); }
    bool SendKeyEvent(bool down, uint32_t keysym);
    bool SendPointerEvent(uint8_t buttonMask, int x, int y);
    bool SendClientCutText(const std::string& text);
    bool SendSetIdleLimit(bool enable, uint32_t seconds);
    bool SendEnableContinuousUpdates(bool enable, int x, int y, int w, int h);
    bool SendFence(uint32_t flags, const std::vector<uint8_t>& payload);
    // SetDesktopSize with screens screen records (id i + 1, the whole size each).
    bool SendSetDesktopSize(int w, int h, int screens);

    // Reads one server message, waiting at most timeoutMs for its first byte.
    Message ReadMessage(int timeoutMs = 5000);
    // Reads messages until a FramebufferUpdate has been read, past colour maps and cut texts;
    // false on anything else.
    bool ReadUpdate(int timeoutMs = 5000);

    // What the server announced.
    int width = 0;
    int height = 0;
    PixelFormat serverFormat{};
    std::string desktopName;

    // The format of the frame buffer: the server's until SendSetPixelFormat.
    PixelFormat format{};
    std::vector<uint8_t> frame;  // width x height pixels of format, top row first

    // Pseudo-rectangles and the messages of fences and continuous updates, in order.
    std::vector<ReceivedCursor> cursors;
    std::vector<ReceivedFence> fences;
    // Size rectangles in order; the frame buffer takes a new size (cleared to zero) from a
    // DesktopSize one and from an ExtendedDesktopSize one whose status (y) is 0.
    std::vector<ReceivedSize> sizes;
    int endsOfContinuousUpdates = 0;
    int desktopNameChanges = 0;
    // The server's fence requests are answered at once (flags as asked, Request cleared).
    bool answerFences = true;
    // The last FramebufferUpdate announced no count and ended with LastRect.
    bool lastUpdateEndedWithLastRect = false;

    // Every message read, in order.
    std::vector<Message> messages;
    // The last FramebufferUpdate: its number-of-rectangles and the rectangles that followed.
    int lastRectangleCount = 0;
    std::vector<ReceivedRect> lastRects;
    int updates = 0;
    // RFB bytes received on this connection (past any WebSocket framing).
    uint64_t bytesReceived = 0;
    int colourMaps = 0;
    // 256 entries of red, green, blue as sent (16 bits each).
    std::vector<uint16_t> colourMap = std::vector<uint16_t>(256 * 3, 0);
    // The text of every ServerCutText, in order, bytes as sent.
    std::vector<std::string> cutTexts;

    // The value of the pixel at (x, y) in format, byte order resolved.
    uint32_t Pixel(int x, int y) const;
    // The colour at (x, y) as 0xRRGGBB: true colour scaled to 8 bits, else through the
    // colour map (its high bytes).
    uint32_t Colour(int x, int y) const;
    int BytesPerPixel() const { return format.bitsPerPixel / 8; }
    // Why the last Hextile, Tight or ZRLE rectangle could not be decoded.
    std::string decodeError;

private:
    int receiveBufferBytes = 0;
    WireLayer* wireLayer = nullptr;
    bool layerOpen = false;
    bool ReadFramebufferUpdate();
    bool ReadColourMap();
    bool ReadCutText();
    bool ReadFence();
    // A pseudo-rectangle's body; false for an encoding that is not one.
    bool ReadPseudoRect(const ReceivedRect& rect, bool* known);
    bool ReadRawRect(const ReceivedRect& rect);
    bool ReadHextileRect(const ReceivedRect& rect);
    bool ReadZrleRect(const ReceivedRect& rect);
    bool ReadTightRect(const ReceivedRect& rect);
    void StorePixels(const ReceivedRect& rect, const uint8_t* pixels);
    void ResizeFrame();
    // Appends what arrives within timeoutMs to pending: bytes read, 0 for none, -1 when the
    // connection is closed or failed.
    int ReadMore(int timeoutMs);
    // The raw socket's part of ReadMore, appending to into.
    int ReadSocket(int timeoutMs, std::vector<uint8_t>* into);
    // Moves the payloads of complete frames in wire to pending: bytes moved, 0 for none, -1
    // when the server closed or sent something no server may.
    int TakeFrames();
    void Append(const uint8_t* data, size_t length);
    size_t Buffered() const { return pending.size() - pendingStart; }
    static int MillisecondsLeft(std::chrono::steady_clock::time_point deadline);

    SocketHandle handle = SocketNone;
    std::vector<uint8_t> pending;  // received, not yet consumed from pendingStart on
    size_t pendingStart = 0;
    bool webSocket = false;
    bool webSocketEnded = false;
    std::vector<uint8_t> wire;  // WebSocket bytes received, not yet decoded
    // The connection's one inflate stream, new with every connection.
    std::unique_ptr<ZrleDecoder> zrle;
    // The connection's four Tight inflate streams.
    std::unique_ptr<TightDecoder> tight;
};

// Formats a test may ask for.
PixelFormat TrueColourFormat(int bitsPerPixel, int depth, bool bigEndian, int redMax,
                             int greenMax, int blueMax, int redShift, int greenShift,
                             int blueShift);
PixelFormat ColourMapFormat8();

}  // namespace testsupport

#endif
