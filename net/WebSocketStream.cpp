#include "net/WebSocketStream.h"

#include <cstring>
#include <new>

#include "net/HttpFileRequest.h"
#include "net/StaticFileResponse.h"
#include "net/WebSocketUpgrade.h"
#include "platform/DebugLog.h"

WebSocketStream::WebSocketStream(ByteStream* inner, const wchar_t* webRoot)
    : ForwardingStream(inner), webRoot(webRoot != 0 && webRoot[0] != L'\0' ? webRoot : 0),
      response(0), sendBuffer(new (std::nothrow) uint8[SendBufferSize]),
      request(new (std::nothrow) char[WebSocketUpgrade::MaxRequestSize]), requestUsed(0),
      rawStart(0), rawEnd(0), headUsed(0), inPayload(false), controlFrame(false),
      controlOpcode(0), controlUsed(0), payloadLeft(0), payloadOffset(0), open(false),
      broken(false), endTold(false), lastError(NoError)
{
    std::memset(maskKey, 0, sizeof maskKey);
    if (sendBuffer == 0 || request == 0) {
        char peer[16];
        PeerText(peer);
        DebugLog(LogFailure, "websocket from %s: no buffer\n", peer);
        broken = true;
        lastError = ReceiveFailed;
    }
}

WebSocketStream::~WebSocketStream()
{
    delete response;
    delete[] sendBuffer;
    delete[] request;
}

bool WebSocketStream::Fail(int32 error)
{
    lastError = error;
    broken = true;
    return false;
}

bool WebSocketStream::HasBuffered() const
{
    if (broken) {
        // The end is news too: a caller that waits for the socket instead might wait long.
        return !endTold;
    }
    // Receive decodes all it has but payload that found no room, so what is left in raw is
    // payload; bytes the layer below holds are read before that layer's socket tells of them.
    return rawStart < rawEnd || inner->HasBuffered();
}

int32 WebSocketStream::Receive(uint8* buffer, int32 capacity)
{
    if (response != 0 && !broken) {
        // Whatever else the browser sends is not read: the connection ends after the answer.
        if (ServeFile()) {
            return 0;
        }
    }
    int32 produced = 0;
    for (int32 reads = 0; !broken && reads < MaxInnerReads; ++reads) {
        if (rawStart == rawEnd) {
            // One read of the socket a call; more only while the layer below has decoded
            // bytes waiting, which no readability would announce (bounded, so that a layer
            // that always says so cannot hold the caller here).
            if (reads > 0 && !inner->HasBuffered()) {
                break;
            }
            rawStart = 0;
            rawEnd = 0;
            const int32 got = inner->Receive(raw, RawSize);
            if (got < 0) {
                if (!open) {
                    char peer[16];
                    PeerText(peer);
                    DebugLog(LogRefused, "websocket upgrade from %s not received\n", peer);
                }
                Fail(inner->LastError());
                break;
            }
            if (got == 0) {
                break;
            }
            rawEnd = got;
        }
        if (!open && !TakeUpgrade()) {
            break;
        }
        if (open && !TakeFrames(buffer, capacity, &produced)) {
            break;
        }
        if (rawStart < rawEnd) {
            break;  // payload that waits for room
        }
    }
    if (produced > 0) {
        // Data that came before an end is the caller's; the end is told by the next call.
        return produced;
    }
    if (broken) {
        endTold = true;
        return -1;
    }
    return 0;
}

bool WebSocketStream::TakeUpgrade()
{
    // Byte by byte up to the empty line: whatever follows it belongs to the frames.
    bool ended = false;
    while (rawStart < rawEnd && !ended) {
        if (requestUsed == static_cast<uint32>(WebSocketUpgrade::MaxRequestSize)) {
            break;
        }
        request[requestUsed++] = static_cast<char>(raw[rawStart++]);
        ended = requestUsed >= 4 && std::memcmp(request + requestUsed - 4, "\r\n\r\n", 4) == 0;
    }
    const bool tooLong = !ended && requestUsed == static_cast<uint32>(WebSocketUpgrade::MaxRequestSize);
    if (!ended && !tooLong) {
        return true;  // not yet
    }
    if (!tooLong && webRoot != 0 && !HttpFileRequest::AsksForUpgrade(request, requestUsed)) {
        response = new (std::nothrow) StaticFileResponse();
        if (response == 0) {
            return Fail(ReceiveFailed);
        }
        response->Start(request, requestUsed, webRoot);
        delete[] request;
        request = 0;
        char peer[16];
        PeerText(peer);
        DebugLog(LogInfo, "web request from %s: %d %s\n", peer,
                 static_cast<int>(response->Status()), response->Path());
        ServeFile();
        return false;
    }
    WebSocketUpgrade upgrade;
    const bool valid = !tooLong && upgrade.Parse(request, requestUsed);
    char response[WebSocketUpgrade::MaxResponseSize];
    uint32 responseSize = 0;
    upgrade.WriteResponse(response, &responseSize);
    const bool answered = inner->SendAll(response, static_cast<int32>(responseSize));
    delete[] request;
    request = 0;
    if (!valid) {
        char peer[16];
        PeerText(peer);
        DebugLog(LogRefused, "websocket upgrade from %s refused: %s\n", peer,
                 tooLong ? "request too long" : upgrade.Reason());
        return Fail(StreamProtocolFailed);
    }
    if (!answered) {
        return Fail(inner->LastError());
    }
    open = true;
    return true;
}

bool WebSocketStream::ServeFile()
{
    switch (response->Continue(*inner)) {
    case StaticFileResponse::Sending:
        return true;
    case StaticFileResponse::Done:
        broken = true;
        lastError = NoError;
        return false;
    default:
        return Fail(inner->LastError() != NoError ? inner->LastError() : SendFailed);
    }
}

bool WebSocketStream::TakeFrames(uint8* out, int32 capacity, int32* produced)
{
    while (rawStart < rawEnd) {
        if (!inPayload) {
            // The header: two bytes tell its size, then the rest.
            const int32 wanted = headUsed < 2 ? 2 : WebSocketHeaderSize(head[1]);
            while (headUsed < wanted && rawStart < rawEnd) {
                head[headUsed++] = raw[rawStart++];
            }
            if (headUsed < 2 || headUsed < WebSocketHeaderSize(head[1])) {
                continue;
            }
            WebSocketFrameHeader header;
            DecodeWebSocketHeader(head, &header);
            headUsed = 0;
            const uint16 code = rules.Check(head, header);
            if (code != 0) {
                return Refuse(code, rules.Reason());
            }
            controlFrame = header.opcode >= WebSocketClose;
            controlOpcode = header.opcode;
            controlUsed = 0;
            payloadLeft = header.payloadLength;
            payloadOffset = 0;
            std::memcpy(maskKey, header.maskKey, sizeof maskKey);
            inPayload = true;
            if (controlFrame && payloadLeft == 0) {
                inPayload = false;
                if (!HandleControl()) {
                    return false;
                }
            } else if (payloadLeft == 0) {
                inPayload = false;
            }
            continue;
        }
        if (controlFrame) {
            while (payloadLeft > 0 && rawStart < rawEnd) {
                control[controlUsed++] = raw[rawStart++];
                --payloadLeft;
            }
            if (payloadLeft == 0) {
                inPayload = false;
                ApplyWebSocketMask(control, controlUsed, maskKey, 0);
                if (!HandleControl()) {
                    return false;
                }
            }
            continue;
        }
        // Data: as much as the caller has room for.
        const int32 room = capacity - *produced;
        if (room <= 0) {
            return true;
        }
        int32 take = rawEnd - rawStart;
        if (take > room) {
            take = room;
        }
        if (static_cast<uint64>(take) > payloadLeft) {
            take = static_cast<int32>(payloadLeft);
        }
        std::memcpy(out + *produced, raw + rawStart, static_cast<size_t>(take));
        ApplyWebSocketMask(out + *produced, static_cast<uint32>(take), maskKey, payloadOffset);
        rawStart += take;
        *produced += take;
        payloadOffset += static_cast<uint64>(take);
        payloadLeft -= static_cast<uint64>(take);
        if (payloadLeft == 0) {
            inPayload = false;
        }
    }
    return true;
}

bool WebSocketStream::HandleControl()
{
    const int32 length = static_cast<int32>(controlUsed);
    if (controlOpcode == WebSocketPing) {
        if (!SendFrame(WebSocketPong, control, length)) {
            return Fail(inner->LastError());
        }
        return true;
    }
    if (controlOpcode == WebSocketClose) {
        uint16 code = 0;
        if (!ReadWebSocketCloseCode(control, controlUsed, &code)) {
            return Refuse(WebSocketCloseProtocolError, "invalid close code");
        }
        char peer[16];
        PeerText(peer);
        DebugLog(LogInfo, "websocket from %s closed by the viewer (%u)\n", peer,
                 static_cast<unsigned>(code));
        // The answer echoes the viewer's code.
        SendFrame(WebSocketClose, control, length < 2 ? length : 2);
        return Fail(ReceiveFailed);
    }
    return true;  // a pong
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
    if (broken) {
        return false;  // LastError already tells why
    }
    if (!open) {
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

bool WebSocketStream::Refuse(uint16 code, const char* reason)
{
    char peer[16];
    PeerText(peer);
    DebugLog(LogRefused, "websocket from %s closed with %u: %s\n", peer,
             static_cast<unsigned>(code), reason);
    const uint8 payload[2] = {static_cast<uint8>(code >> 8), static_cast<uint8>(code)};
    SendFrame(WebSocketClose, payload, 2);
    return Fail(StreamProtocolFailed);
}
