#include "net/WebSocketStream.h"

#include <cstring>
#include <new>

#include "net/WebSocketUpgrade.h"
#include "platform/DebugLog.h"
#include "platform/MillisecondClock.h"

namespace {

// The peer's address as 8-bit text for the log.
void PeerText(const ByteStream& stream, char out[16])
{
    AddressText address = stream.PeerAddressText();
    int32 i = 0;
    for (; i < 15 && address.text[i] != L'\0'; ++i) {
        out[i] = static_cast<char>(address.text[i]);
    }
    out[i] = '\0';
}

}  // namespace

WebSocketStream::WebSocketStream(ByteStream* inner)
    : inner(inner), sendBuffer(new (std::nothrow) uint8[SendBufferSize]), payloadLeft(0),
      payloadOffset(0), open(false), broken(false), lastError(NoError)
{
    std::memset(maskKey, 0, sizeof maskKey);
}

WebSocketStream::~WebSocketStream()
{
    delete inner;
    delete[] sendBuffer;
}

bool WebSocketStream::Open()
{
    char peer[16];
    PeerText(*inner, peer);
    if (sendBuffer == 0) {
        DebugLog(LogFailure, "websocket from %s: no buffer\n", peer);
        return false;
    }
    // The request goes into the send buffer, which nothing else uses before the answer.
    char* request = reinterpret_cast<char*>(sendBuffer);
    uint32 used = 0;
    const uint32 start = MillisecondClock::Now();
    bool ended = false;
    bool tooLong = false;
    // Byte by byte: whatever follows the request's empty line belongs to the frames.
    while (!ended) {
        if (used == static_cast<uint32>(WebSocketUpgrade::MaxRequestSize)) {
            tooLong = true;
            break;
        }
        const uint32 elapsed = MillisecondClock::Now() - start;
        if (elapsed >= static_cast<uint32>(UpgradeTimeoutMs)) {
            DebugLog(LogRefused, "websocket upgrade from %s timed out\n", peer);
            return Fail(TimedOut);
        }
        const int32 left = UpgradeTimeoutMs - static_cast<int32>(elapsed);
        if (!inner->ReceiveExact(request + used, 1, left)) {
            DebugLog(LogRefused, "websocket upgrade from %s not received\n", peer);
            return Fail(inner->LastError());
        }
        ++used;
        ended = used >= 4 && std::memcmp(request + used - 4, "\r\n\r\n", 4) == 0;
    }

    WebSocketUpgrade upgrade;
    const bool valid = !tooLong && upgrade.Parse(request, used);
    char response[WebSocketUpgrade::MaxResponseSize];
    uint32 responseSize = 0;
    upgrade.WriteResponse(response, &responseSize);
    const bool answered = inner->SendAll(response, static_cast<int32>(responseSize));
    if (!valid) {
        DebugLog(LogRefused, "websocket upgrade from %s refused: %s\n", peer,
                 tooLong ? "request too long" : upgrade.Reason());
        return Fail(ReceiveFailed);
    }
    if (!answered) {
        return Fail(SendFailed);
    }
    open = true;
    return true;
}

void WebSocketStream::Shutdown()
{
    inner->Shutdown();
}

bool WebSocketStream::Fail(int32 error)
{
    lastError = error;
    broken = true;
    return false;
}

bool WebSocketStream::SendFrame(uint8 opcode, const uint8* payload, int32 length)
{
    const int32 headerSize = WriteWebSocketHeader(opcode, static_cast<uint64>(length), sendBuffer);
    if (length > 0) {
        std::memcpy(sendBuffer + headerSize, payload, static_cast<size_t>(length));
    }
    return inner->SendAll(sendBuffer, headerSize + length);
}

bool WebSocketStream::SendAll(const void* data, int32 length)
{
    if (!open || broken) {
        lastError = SendFailed;
        return false;
    }
    const uint8* bytes = static_cast<const uint8*>(data);
    const int32 chunk = SendBufferSize - WebSocketMaxHeaderSize;
    while (length > 0) {
        const int32 take = length < chunk ? length : chunk;
        if (!SendFrame(WebSocketBinary, bytes, take)) {
            return Fail(inner->LastError());
        }
        bytes += take;
        length -= take;
    }
    return true;
}

bool WebSocketStream::ReadInner(void* buffer, int32 length, int32 timeoutMs,
                                bool timeoutIsFailure)
{
    if (inner->ReceiveExact(buffer, length, timeoutMs)) {
        return true;
    }
    const int32 error = inner->LastError();
    if (error == TimedOut && !timeoutIsFailure) {
        lastError = TimedOut;
        return false;
    }
    return Fail(error == TimedOut ? static_cast<int32>(ReceiveFailed) : error);
}

bool WebSocketStream::Refuse(uint16 code, const char* reason)
{
    char peer[16];
    PeerText(*inner, peer);
    DebugLog(LogRefused, "websocket from %s closed with %u: %s\n", peer,
             static_cast<unsigned>(code), reason);
    const uint8 payload[2] = {static_cast<uint8>(code >> 8), static_cast<uint8>(code)};
    SendFrame(WebSocketClose, payload, 2);
    return Fail(ReceiveFailed);
}

bool WebSocketStream::HandleControl(const WebSocketFrameHeader& header, int32 timeoutMs)
{
    uint8 payload[WebSocketMaxControlPayload];
    const int32 length = static_cast<int32>(header.payloadLength);
    if (length > 0 && !ReadInner(payload, length, timeoutMs, true)) {
        return false;
    }
    ApplyWebSocketMask(payload, static_cast<uint32>(length), header.maskKey, 0);
    if (header.opcode == WebSocketPing) {
        if (!SendFrame(WebSocketPong, payload, length)) {
            return Fail(inner->LastError());
        }
        return true;
    }
    if (header.opcode == WebSocketClose) {
        uint16 code = 0;
        if (!ReadWebSocketCloseCode(payload, static_cast<uint32>(length), &code)) {
            return Refuse(WebSocketCloseProtocolError, "invalid close code");
        }
        char peer[16];
        PeerText(*inner, peer);
        DebugLog(LogInfo, "websocket from %s closed by the viewer (%u)\n", peer,
                 static_cast<unsigned>(code));
        // The answer echoes the viewer's code.
        SendFrame(WebSocketClose, payload, length < 2 ? length : 2);
        return Fail(ReceiveFailed);
    }
    return true;  // a pong
}

bool WebSocketStream::NextDataFrame(int32 timeoutMs, bool anyData)
{
    for (;;) {
        uint8 head[WebSocketMaxHeaderSize];
        if (!ReadInner(head, 2, timeoutMs, anyData)) {
            return false;
        }
        const int32 size = WebSocketHeaderSize(head[1]);
        if (size > 2 && !ReadInner(head + 2, size - 2, timeoutMs, true)) {
            return false;
        }
        WebSocketFrameHeader header;
        DecodeWebSocketHeader(head, &header);
        const uint16 code = rules.Check(head, header);
        if (code != 0) {
            return Refuse(code, rules.Reason());
        }
        if (header.opcode >= WebSocketClose) {
            if (!HandleControl(header, timeoutMs)) {
                return false;
            }
            continue;
        }
        payloadLeft = header.payloadLength;
        payloadOffset = 0;
        std::memcpy(maskKey, header.maskKey, sizeof maskKey);
        if (payloadLeft > 0) {
            return true;
        }
    }
}

bool WebSocketStream::ReceiveExact(void* buffer, int32 length, int32 timeoutMs)
{
    if (!open || broken) {
        lastError = ReceiveFailed;
        return false;
    }
    uint8* out = static_cast<uint8*>(buffer);
    int32 got = 0;
    while (got < length) {
        if (payloadLeft == 0) {
            if (!NextDataFrame(timeoutMs, got > 0)) {
                return false;
            }
            continue;
        }
        const uint64 wanted = static_cast<uint64>(length - got);
        const int32 take = static_cast<int32>(wanted < payloadLeft ? wanted : payloadLeft);
        if (!ReadInner(out + got, take, timeoutMs, got > 0)) {
            return false;
        }
        ApplyWebSocketMask(out + got, static_cast<uint32>(take), maskKey, payloadOffset);
        payloadOffset += static_cast<uint64>(take);
        payloadLeft -= static_cast<uint64>(take);
        got += take;
    }
    return true;
}
