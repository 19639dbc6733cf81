#include "support/RfbTestClient.h"

#include "support/SourceAddress.h"

#include <chrono>
#include <cstring>

#include "auth/VncAuth.h"
#include "net/Base64.h"
#include "net/WebSocketUpgrade.h"
#include "support/HextileDecoder.h"
#include "support/LoopbackPair.h"
#include "support/TestFormats.h"
#include "support/WebSocketWire.h"
#include "support/TightDecoder.h"
#include "support/WireLayer.h"
#include "support/ZrleDecoder.h"

namespace testsupport {

namespace {

using Clock = std::chrono::steady_clock;

void Put16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    Put16(out, v >> 16);
    Put16(out, v & 0xFFFF);
}

uint32_t Get16(const uint8_t* p)
{
    return (uint32_t(p[0]) << 8) | p[1];
}

uint32_t Get32(const uint8_t* p)
{
    return (Get16(p) << 16) | Get16(p + 2);
}

void PutFormat(std::vector<uint8_t>& out, const PixelFormat& f)
{
    out.push_back(f.bitsPerPixel);
    out.push_back(f.depth);
    out.push_back(f.bigEndian);
    out.push_back(f.trueColour);
    Put16(out, f.redMax);
    Put16(out, f.greenMax);
    Put16(out, f.blueMax);
    out.push_back(f.redShift);
    out.push_back(f.greenShift);
    out.push_back(f.blueShift);
    out.insert(out.end(), 3, 0);
}

PixelFormat GetFormat(const uint8_t* p)
{
    PixelFormat f{};
    f.bitsPerPixel = p[0];
    f.depth = p[1];
    f.bigEndian = p[2] != 0;
    f.trueColour = p[3] != 0;
    f.redMax = static_cast<uint16_t>(Get16(p + 4));
    f.greenMax = static_cast<uint16_t>(Get16(p + 6));
    f.blueMax = static_cast<uint16_t>(Get16(p + 8));
    f.redShift = p[10];
    f.greenShift = p[11];
    f.blueShift = p[12];
    return f;
}

uint32_t Scale8(uint32_t value, uint32_t max)
{
    return max == 0 ? 0 : (value * 255 + max / 2) / max;
}

}  // namespace

PixelFormat TrueColourFormat(int bitsPerPixel, int depth, bool bigEndian, int redMax,
                             int greenMax, int blueMax, int redShift, int greenShift,
                             int blueShift)
{
    return MakeFormat(bitsPerPixel, depth, bigEndian ? 1 : 0, 1, redMax, greenMax, blueMax,
                      redShift, greenShift, blueShift);
}

PixelFormat ColourMapFormat8()
{
    return ColourMap8();
}

RfbTestClient::RfbTestClient()
{
    EnsureSocketLibrary();
}

RfbTestClient::~RfbTestClient()
{
    Close();
}

bool RfbTestClient::Connect(int port)
{
    return ConnectFrom(0, port);
}

bool RfbTestClient::ConnectFrom(uint32_t source, int port)
{
    Close();
    handle = SocketCreateStream();
    if (handle == SocketNone) {
        return false;
    }
    if (receiveBufferBytes > 0) {
        SetReceiveBuffer(handle, receiveBufferBytes);
    }
    if ((source != 0 && !BindSource(handle, source)) ||
        !SocketConnect(handle, 0x7F000001u, static_cast<uint16>(port))) {
        Close();
        return false;
    }
    if (wireLayer != nullptr) {
        if (!wireLayer->Open(handle)) {
            Close();
            return false;
        }
        layerOpen = true;
    }
    zrle = std::make_unique<ZrleDecoder>();
    tight = std::make_unique<TightDecoder>();
    return true;
}

void RfbTestClient::Adopt(SocketHandle connected)
{
    Close();
    handle = connected;
    zrle = std::make_unique<ZrleDecoder>();
    tight = std::make_unique<TightDecoder>();
}

bool RfbTestClient::ConnectWebSocket(int port, const std::string& protocols, int timeoutMs)
{
    upgradeAnswer.clear();
    if (!Connect(port)) {
        return false;
    }
    // A fresh key each time; the accept value is the server's to compute from it.
    static uint32_t counter = 0;
    uint8_t nonce[16];
    for (int i = 0; i < 16; ++i) {
        nonce[i] = static_cast<uint8_t>((++counter * 2654435761u) >> 13);
    }
    char key[25];
    Base64Encode(nonce, 16, key);
    const std::string request = WebSocketUpgradeRequest(key, protocols);
    if (!SendWire(request.data(), request.size())) {
        return false;
    }
    // The answer ends with an empty line; frames may follow it in the same read.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    size_t end;
    for (;;) {
        end = std::string(pending.begin() + static_cast<std::ptrdiff_t>(pendingStart), pending.end()).find("\r\n\r\n");
        if (end != std::string::npos) {
            break;
        }
        const int n = ReadMore(MillisecondsLeft(deadline));
        if (n < 0 || (n == 0 && Clock::now() >= deadline)) {
            upgradeAnswer.assign(pending.begin() + static_cast<std::ptrdiff_t>(pendingStart), pending.end());
            return false;
        }
    }
    upgradeAnswer.assign(pending.begin() + static_cast<std::ptrdiff_t>(pendingStart),
                         pending.begin() + static_cast<std::ptrdiff_t>(pendingStart + end + 4));
    wire.assign(pending.begin() + static_cast<std::ptrdiff_t>(pendingStart + end + 4), pending.end());
    pending.clear();
    pendingStart = 0;
    char accept[29];
    WebSocketUpgrade::AcceptValue(key, 24, accept);
    if (upgradeAnswer.rfind("HTTP/1.1 101 ", 0) != 0 ||
        upgradeAnswer.find(std::string("\r\nSec-WebSocket-Accept: ") + accept + "\r\n") ==
            std::string::npos) {
        return false;
    }
    webSocket = true;
    return true;
}

void RfbTestClient::Close()
{
    if (layerOpen) {
        wireLayer->Close();
        layerOpen = false;
    }
    if (handle != SocketNone) {
        SocketClose(handle);
        handle = SocketNone;
    }
    pending.clear();
    pendingStart = 0;
    webSocket = false;
    webSocketEnded = false;
    wire.clear();
    closeCode = -1;
    pongs = 0;
}

bool RfbTestClient::Send(const void* data, size_t length)
{
    if (webSocket) {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        ClientFrameHeader header;
        static uint32_t masks = 0x9E3779B9u;
        masks = masks * 1664525u + 1013904223u;
        std::memcpy(header.mask, &masks, 4);
        const std::vector<uint8_t> frame = ClientFrame(std::vector<uint8_t>(p, p + length), header);
        return SendWire(frame.data(), frame.size());
    }
    return SendWire(data, length);
}

bool RfbTestClient::SendWire(const void* data, size_t length)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    if (layerOpen) {
        return wireLayer->Send(p, length);
    }
    while (length > 0) {
        int32 n = SocketSend(handle, p, static_cast<int32>(length));
        if (n == 0 || (n < 0 && SocketLastError() != SocketTryAgain)) {
            return false;
        }
        if (n > 0) {
            p += n;
            length -= static_cast<size_t>(n);
        }
    }
    return true;
}

int RfbTestClient::ReadMore(int timeoutMs)
{
    if (!webSocket) {
        std::vector<uint8_t> got;
        const int n = ReadSocket(timeoutMs, &got);
        if (n > 0) {
            Append(got.data(), got.size());
        }
        return n;
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        const int taken = TakeFrames();
        if (taken != 0) {
            return taken;
        }
        const int n = ReadSocket(MillisecondsLeft(deadline), &wire);
        if (n <= 0) {
            return n;
        }
    }
}

int RfbTestClient::TakeFrames()
{
    if (webSocketEnded) {
        return -1;
    }
    size_t at = 0;
    int moved = 0;
    ServerFrame frame;
    int result;
    while ((result = ParseServerFrame(wire, &at, &frame)) == 1) {
        if (frame.opcode == 0 || frame.opcode == 2) {
            Append(frame.payload.data(), frame.payload.size());
            moved += static_cast<int>(frame.payload.size());
        } else if (frame.opcode == 9) {
            const std::vector<uint8_t> pong = ClientFrame(frame.payload, [] {
                ClientFrameHeader header;
                header.opcode = 10;
                return header;
            }());
            SendWire(pong.data(), pong.size());
        } else if (frame.opcode == 10) {
            ++pongs;
        } else {
            // A close, or an opcode no server sends: nothing after it counts.
            closeCode = frame.opcode == 8 ? CloseCode(frame) : -1;
            webSocketEnded = true;
            break;
        }
    }
    wire.erase(wire.begin(), wire.begin() + static_cast<std::ptrdiff_t>(at));
    if (result < 0) {
        webSocketEnded = true;
    }
    if (moved > 0) {
        return moved;
    }
    return webSocketEnded ? -1 : 0;
}

void RfbTestClient::Append(const uint8_t* data, size_t length)
{
    // Drop what has been consumed before the buffer grows.
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(pendingStart));
    pendingStart = 0;
    pending.insert(pending.end(), data, data + length);
    bytesReceived += length;
}

int RfbTestClient::ReadSocket(int timeoutMs, std::vector<uint8_t>* into)
{
    if (handle == SocketNone) {
        return -1;
    }
    if (layerOpen) {
        return wireLayer->Receive(timeoutMs < 0 ? 0 : timeoutMs, into);
    }
    int32 ready = SocketWaitReadable(handle, timeoutMs < 0 ? 0 : timeoutMs);
    if (ready == 0) {
        return 0;
    }
    if (ready < 0) {
        return -1;
    }
    uint8_t chunk[65536];
    int32 n = SocketReceive(handle, chunk, sizeof chunk);
    if (n < 0 && SocketLastError() == SocketTryAgain) {
        return 0;
    }
    if (n <= 0) {
        return -1;
    }
    into->insert(into->end(), chunk, chunk + n);
    return n;
}

int RfbTestClient::MillisecondsLeft(Clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

bool RfbTestClient::Receive(void* data, size_t length, int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Buffered() < length) {
        int n = ReadMore(MillisecondsLeft(deadline));
        if (n < 0 || (n == 0 && Clock::now() >= deadline)) {
            return false;
        }
    }
    if (length > 0) {
        std::memcpy(data, pending.data() + pendingStart, length);
    }
    pendingStart += length;
    return true;
}

bool RfbTestClient::WaitForClose(int timeoutMs, size_t* discarded)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    if (discarded != nullptr) {
        *discarded = 0;
    }
    for (;;) {
        if (discarded != nullptr) {
            *discarded += Buffered();
        }
        pendingStart = pending.size();
        int n = ReadMore(MillisecondsLeft(deadline));
        if (n < 0) {
            return true;
        }
        if (n == 0 && Clock::now() >= deadline) {
            return false;
        }
    }
}

bool RfbTestClient::Silent(int ms)
{
    return Buffered() == 0 && ReadMore(ms) == 0;
}

std::string RfbTestClient::ReadVersion()
{
    char text[12];
    if (!Receive(text, sizeof text)) {
        return std::string();
    }
    return std::string(text, sizeof text);
}

bool RfbTestClient::SendVersion(const std::string& text)
{
    return text.size() == 12 && Send(text.data(), text.size());
}

bool RfbTestClient::ReadUint32(uint32_t* value, int timeoutMs)
{
    uint8_t wire[4];
    if (!Receive(wire, sizeof wire, timeoutMs)) {
        return false;
    }
    *value = Get32(wire);
    return true;
}

bool RfbTestClient::AnswerChallenge(const std::string& password)
{
    uint8_t challenge[16];
    if (!Receive(challenge, sizeof challenge)) {
        return false;
    }
    EncryptChallenge(challenge, password.c_str());
    return Send(challenge, sizeof challenge);
}

bool RfbTestClient::SendClientInit(bool shared)
{
    uint8_t flag = shared ? 1 : 0;
    return Send(&flag, 1);
}

bool RfbTestClient::ReadServerInit()
{
    uint8_t head[24];
    if (!Receive(head, sizeof head)) {
        return false;
    }
    width = static_cast<int>(Get16(head));
    height = static_cast<int>(Get16(head + 2));
    serverFormat = GetFormat(head + 4);
    uint32_t nameLength = Get32(head + 20);
    if (nameLength > 1024) {
        return false;
    }
    std::string name(nameLength, '\0');
    if (nameLength > 0 && !Receive(&name[0], nameLength)) {
        return false;
    }
    desktopName = name;
    format = serverFormat;
    ResizeFrame();
    return true;
}

bool RfbTestClient::Handshake(const std::string& password)
{
    if (ReadVersion().size() != 12 || !SendVersion()) {
        return false;
    }
    uint32_t security = 0;
    if (!ReadUint32(&security)) {
        return false;
    }
    if (security == 2) {
        uint32_t result = 1;
        if (!AnswerChallenge(password) || !ReadUint32(&result) || result != 0) {
            return false;
        }
    } else if (security != 1) {
        return false;
    }
    return SendClientInit() && ReadServerInit();
}

bool RfbTestClient::SendSetPixelFormat(const PixelFormat& f)
{
    std::vector<uint8_t> m = {0, 0, 0, 0};
    PutFormat(m, f);
    if (!SendBytes(m)) {
        return false;
    }
    format = f;
    ResizeFrame();
    return true;
}

bool RfbTestClient::SendFixColourMapEntries()
{
    std::vector<uint8_t> m = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0};
    return SendBytes(m);
}

bool RfbTestClient::SendSetEncodings(const std::vector<int32_t>& encodings)
{
    std::vector<uint8_t> m = {2, 0};
    Put16(m, static_cast<uint32_t>(encodings.size()));
    for (int32_t e : encodings) {
        Put32(m, static_cast<uint32_t>(e));
    }
    return SendBytes(m);
}

bool RfbTestClient::SendUpdateRequest(bool incremental, int x, int y, int w, int h)
{
    std::vector<uint8_t> m = {3, static_cast<uint8_t>(incremental ? 1 : 0)};
    Put16(m, static_cast<uint32_t>(x));
    Put16(m, static_cast<uint32_t>(y));
    Put16(m, static_cast<uint32_t>(w));
    Put16(m, static_cast<uint32_t>(h));
    return SendBytes(m);
}

bool RfbTestClient::SendKeyEvent(bool down, uint32_t keysym)
{
    std::vector<uint8_t> m = {4, static_cast<uint8_t>(down ? 1 : 0), 0, 0};
    Put32(m, keysym);
    return SendBytes(m);
}

bool RfbTestClient::SendPointerEvent(uint8_t buttonMask, int x, int y)
{
    std::vector<uint8_t> m = {5, buttonMask};
    Put16(m, static_cast<uint32_t>(x));
    Put16(m, static_cast<uint32_t>(y));
    return SendBytes(m);
}

bool RfbTestClient::SendClientCutText(const std::string& text)
{
    std::vector<uint8_t> m = {6, 0, 0, 0};
    Put32(m, static_cast<uint32_t>(text.size()));
    m.insert(m.end(), text.begin(), text.end());
    return SendBytes(m);
}

bool RfbTestClient::SendSetIdleLimit(bool enable, uint32_t seconds)
{
    std::vector<uint8_t> m = {12, static_cast<uint8_t>(enable ? 1 : 0), 0, 0};
    Put32(m, seconds);
    return SendBytes(m);
}

bool RfbTestClient::SendEnableContinuousUpdates(bool enable, int x, int y, int w, int h)
{
    std::vector<uint8_t> m = {150, static_cast<uint8_t>(enable ? 1 : 0)};
    Put16(m, x);
    Put16(m, y);
    Put16(m, w);
    Put16(m, h);
    return SendBytes(m);
}

bool RfbTestClient::SendFence(uint32_t flags, const std::vector<uint8_t>& payload)
{
    std::vector<uint8_t> m = {248, 0, 0, 0};
    Put32(m, flags);
    m.push_back(static_cast<uint8_t>(payload.size()));
    m.insert(m.end(), payload.begin(), payload.end());
    return SendBytes(m);
}

bool RfbTestClient::SendSetDesktopSize(int w, int h, int screens)
{
    std::vector<uint8_t> m = {251, 0};
    Put16(m, static_cast<uint32_t>(w));
    Put16(m, static_cast<uint32_t>(h));
    m.push_back(static_cast<uint8_t>(screens));
    m.push_back(0);
    for (int i = 0; i < screens; ++i) {
        Put32(m, static_cast<uint32_t>(i + 1));
        Put16(m, 0);
        Put16(m, 0);
        Put16(m, static_cast<uint32_t>(w));
        Put16(m, static_cast<uint32_t>(h));
        Put32(m, 0);
    }
    return SendBytes(m);
}

bool RfbTestClient::ReadFence()
{
    uint8_t head[8];
    if (!Receive(head, sizeof head)) {
        return false;
    }
    ReceivedFence fence{Get32(head + 3), std::vector<uint8_t>(head[7])};
    if (!fence.payload.empty() && !Receive(fence.payload.data(), fence.payload.size())) {
        return false;
    }
    if (fence.payload.size() > 64) {
        return false;
    }
    fences.push_back(fence);
    if (answerFences && (fence.flags & 0x80000000u) != 0) {
        return SendFence(fence.flags & 7u, fence.payload);
    }
    return true;
}

bool RfbTestClient::ReadPseudoRect(const ReceivedRect& rect, bool* known)
{
    *known = true;
    const size_t maskBytes = size_t((rect.w + 7) / 8) * rect.h;
    const size_t pixels = size_t(rect.w) * rect.h;
    size_t size = 0;
    switch (rect.encoding) {
    case -239:
        size = pixels * BytesPerPixel() + maskBytes;
        break;
    case -240:
        size = pixels > 0 ? 6 + 2 * maskBytes : 0;
        break;
    case -314: {
        uint8_t encoding[4];
        if (!Receive(encoding, sizeof encoding) || Get32(encoding) != 0) {
            return false;
        }
        ReceivedCursor cursor{rect.encoding, rect.x, rect.y, rect.w, rect.h,
                              std::vector<uint8_t>(encoding, encoding + 4)};
        cursor.body.resize(4 + pixels * 4);
        if (pixels > 0 && !Receive(cursor.body.data() + 4, pixels * 4)) {
            return false;
        }
        cursors.push_back(std::move(cursor));
        return true;
    }
    case -223:
    case -308: {
        ReceivedSize size{rect.encoding, rect.x, rect.y, rect.w, rect.h, {}};
        if (rect.encoding == -308) {
            uint8_t head[4];
            if (!Receive(head, sizeof head)) {
                return false;
            }
            size.body.assign(head, head + 4);
            std::vector<uint8_t> screens(size_t(head[0]) * 16);
            if (!screens.empty() && !Receive(screens.data(), screens.size())) {
                return false;
            }
            size.body.insert(size.body.end(), screens.begin(), screens.end());
        }
        if (rect.encoding == -223 || rect.y == 0) {
            width = rect.w;
            height = rect.h;
            frame.assign(size_t(width) * height * BytesPerPixel(), 0);
        }
        sizes.push_back(std::move(size));
        return true;
    }
    case -307: {
        uint8_t length[4];
        if (!Receive(length, sizeof length)) {
            return false;
        }
        std::string name(Get32(length), '\0');
        if (!name.empty() && !Receive(name.data(), name.size())) {
            return false;
        }
        desktopName = name;
        ++desktopNameChanges;
        return true;
    }
    default:
        *known = false;
        return true;
    }
    ReceivedCursor cursor{rect.encoding, rect.x, rect.y, rect.w, rect.h,
                          std::vector<uint8_t>(size)};
    if (size > 0 && !Receive(cursor.body.data(), size)) {
        return false;
    }
    cursors.push_back(std::move(cursor));
    return true;
}

RfbTestClient::Message RfbTestClient::ReadMessage(int timeoutMs)
{
    if (Buffered() == 0) {
        int n = ReadMore(timeoutMs);
        if (n == 0) {
            return Message::TimedOut;
        }
        if (n < 0) {
            messages.push_back(Message::Closed);
            return Message::Closed;
        }
    }
    uint8_t type = pending[pendingStart++];
    Message m = Message::Error;
    if (type == 0 && ReadFramebufferUpdate()) {
        m = Message::FramebufferUpdate;
    } else if (type == 1 && ReadColourMap()) {
        m = Message::ColourMap;
    } else if (type == 3 && ReadCutText()) {
        m = Message::CutText;
    } else if (type == 150) {
        ++endsOfContinuousUpdates;
        m = Message::EndOfContinuousUpdates;
    } else if (type == 248 && ReadFence()) {
        m = Message::Fence;
    }
    messages.push_back(m);
    return m;
}

bool RfbTestClient::ReadUpdate(int timeoutMs)
{
    for (;;) {
        Message m = ReadMessage(timeoutMs);
        if (m == Message::FramebufferUpdate) {
            return true;
        }
        if (m != Message::ColourMap && m != Message::CutText && m != Message::Fence &&
            m != Message::EndOfContinuousUpdates) {
            return false;
        }
    }
}

bool RfbTestClient::ReadCutText()
{
    uint8_t head[7];
    if (!Receive(head, sizeof head)) {
        return false;
    }
    std::string text(Get32(head + 3), '\0');
    if (!text.empty() && !Receive(text.data(), text.size())) {
        return false;
    }
    cutTexts.push_back(std::move(text));
    return true;
}

bool RfbTestClient::ReadFramebufferUpdate()
{
    uint8_t head[3];
    if (!Receive(head, sizeof head)) {
        return false;
    }
    lastRectangleCount = static_cast<int>(Get16(head + 1));
    lastRects.clear();
    // 0xFFFF: the count is not known, the update ends with LastRect (-224).
    const bool open = lastRectangleCount == 0xFFFF;
    lastUpdateEndedWithLastRect = false;
    for (int i = 0; open || i < lastRectangleCount; ++i) {
        uint8_t r[12];
        if (!Receive(r, sizeof r)) {
            return false;
        }
        ReceivedRect rect{static_cast<int>(Get16(r)), static_cast<int>(Get16(r + 2)),
                          static_cast<int>(Get16(r + 4)), static_cast<int>(Get16(r + 6)),
                          static_cast<int32_t>(Get32(r + 8))};
        if (rect.encoding == -224) {
            if (!open) {
                return false;
            }
            lastUpdateEndedWithLastRect = true;
            break;
        }
        if (rect.encoding < 0) {
            bool known = false;
            if (!ReadPseudoRect(rect, &known) || !known) {
                return false;
            }
            lastRects.push_back(rect);
            continue;
        }
        if (rect.x + rect.w > width || rect.y + rect.h > height) {
            return false;
        }
        bool ok = rect.encoding == 0    ? ReadRawRect(rect)
                  : rect.encoding == 5  ? ReadHextileRect(rect)
                  : rect.encoding == 16 ? ReadZrleRect(rect)
                  : rect.encoding == 7  ? ReadTightRect(rect)
                                        : false;
        if (!ok) {
            return false;
        }
        lastRects.push_back(rect);
    }
    ++updates;
    return true;
}

bool RfbTestClient::ReadColourMap()
{
    uint8_t head[5];
    if (!Receive(head, sizeof head)) {
        return false;
    }
    uint32_t first = Get16(head + 1);
    uint32_t count = Get16(head + 3);
    std::vector<uint8_t> body(count * 6);
    if (!body.empty() && !Receive(body.data(), body.size())) {
        return false;
    }
    for (uint32_t i = 0; i < count && first + i < 256; ++i) {
        for (int c = 0; c < 3; ++c) {
            colourMap[(first + i) * 3 + c] = static_cast<uint16_t>(Get16(&body[i * 6 + c * 2]));
        }
    }
    ++colourMaps;
    return true;
}

bool RfbTestClient::ReadRawRect(const ReceivedRect& rect)
{
    std::vector<uint8_t> pixels(size_t(rect.w) * rect.h * BytesPerPixel());
    if (!pixels.empty() && !Receive(pixels.data(), pixels.size())) {
        return false;
    }
    StorePixels(rect, pixels.data());
    return true;
}

bool RfbTestClient::ReadHextileRect(const ReceivedRect& rect)
{
    // The body's length shows only while decoding: decode what has arrived, and read more
    // for as long as the body is merely cut short.
    const auto deadline = Clock::now() + std::chrono::milliseconds(5000);
    for (;;) {
        std::vector<uint8_t> pixels;
        size_t consumed = 0;
        std::string error;
        if (DecodeHextile(pending.data() + pendingStart, Buffered(), BytesPerPixel(), rect.w,
                          rect.h, &pixels, &consumed, nullptr, &error)) {
            pendingStart += consumed;
            StorePixels(rect, pixels.data());
            return true;
        }
        if (error.compare(0, 9, "body ends") != 0) {
            decodeError = error;
            return false;
        }
        int n = ReadMore(MillisecondsLeft(deadline));
        if (n < 0 || (n == 0 && Clock::now() >= deadline)) {
            decodeError = error;
            return false;
        }
    }
}

bool RfbTestClient::ReadTightRect(const ReceivedRect& rect)
{
    // As Hextile: the body's length shows only while decoding.
    const auto deadline = Clock::now() + std::chrono::milliseconds(5000);
    for (;;) {
        std::vector<uint8_t> pixels;
        size_t consumed = 0;
        std::string error;
        if (tight && tight->Decode(pending.data() + pendingStart, Buffered(), format, rect.w,
                                   rect.h, &pixels, &consumed, nullptr, &error)) {
            pendingStart += consumed;
            StorePixels(rect, pixels.data());
            return true;
        }
        if (error.compare(0, 9, "body ends") != 0) {
            decodeError = error;
            return false;
        }
        int n = ReadMore(MillisecondsLeft(deadline));
        if (n < 0 || (n == 0 && Clock::now() >= deadline)) {
            decodeError = error;
            return false;
        }
    }
}

bool RfbTestClient::ReadZrleRect(const ReceivedRect& rect)
{
    std::vector<uint8_t> body(4);
    size_t length = 0;
    if (!zrle || !Receive(body.data(), 4) || !ZrleDecoder::BodyLength(body.data(), 4, &length)) {
        return false;
    }
    body.resize(length);
    if (length > 4 && !Receive(body.data() + 4, length - 4)) {
        return false;
    }
    std::vector<uint8_t> pixels;
    size_t consumed = 0;
    if (!zrle->Decode(body.data(), body.size(), format, rect.w, rect.h, &pixels, &consumed,
                      nullptr, &decodeError)) {
        return false;
    }
    StorePixels(rect, pixels.data());
    return true;
}

void RfbTestClient::StorePixels(const ReceivedRect& rect, const uint8_t* pixels)
{
    const size_t bpp = BytesPerPixel();
    for (int row = 0; row < rect.h; ++row) {
        std::memcpy(&frame[((size_t(rect.y) + row) * width + rect.x) * bpp],
                    pixels + size_t(row) * rect.w * bpp, size_t(rect.w) * bpp);
    }
}

void RfbTestClient::ResizeFrame()
{
    frame.assign(size_t(width) * height * BytesPerPixel(), 0);
}

uint32_t RfbTestClient::Pixel(int x, int y) const
{
    const size_t bpp = BytesPerPixel();
    const uint8_t* p = &frame[(size_t(y) * width + x) * bpp];
    uint32_t v = 0;
    for (size_t i = 0; i < bpp; ++i) {
        size_t byte = format.bigEndian ? i : bpp - 1 - i;
        v = (v << 8) | p[byte];
    }
    return v;
}

uint32_t RfbTestClient::Colour(int x, int y) const
{
    uint32_t v = Pixel(x, y);
    if (!format.trueColour) {
        uint32_t i = v & 0xFF;
        return ((colourMap[i * 3] >> 8) << 16) | ((colourMap[i * 3 + 1] >> 8) << 8) |
               (colourMap[i * 3 + 2] >> 8);
    }
    uint32_t r = Scale8((v >> format.redShift) & format.redMax, format.redMax);
    uint32_t g = Scale8((v >> format.greenShift) & format.greenMax, format.greenMax);
    uint32_t b = Scale8((v >> format.blueShift) & format.blueMax, format.blueMax);
    return (r << 16) | (g << 8) | b;
}

}  // namespace testsupport
