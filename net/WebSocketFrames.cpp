#include "net/WebSocketFrames.h"

int32 WebSocketHeaderSize(uint8 second)
{
    int32 size = 2;
    const uint8 length = second & 0x7F;
    if (length == 126) {
        size += 2;
    } else if (length == 127) {
        size += 8;
    }
    if ((second & 0x80) != 0) {
        size += 4;
    }
    return size;
}

void DecodeWebSocketHeader(const uint8* bytes, WebSocketFrameHeader* header)
{
    header->fin = (bytes[0] & 0x80) != 0;
    header->opcode = bytes[0] & 0x0F;
    header->masked = (bytes[1] & 0x80) != 0;
    const uint8 length = bytes[1] & 0x7F;
    int32 at = 2;
    if (length == 126) {
        header->payloadLength = (static_cast<uint64>(bytes[2]) << 8) | bytes[3];
        at = 4;
    } else if (length == 127) {
        uint64 value = 0;
        for (int32 i = 0; i < 8; ++i) {
            value = (value << 8) | bytes[2 + i];
        }
        header->payloadLength = value;
        at = 10;
    } else {
        header->payloadLength = length;
    }
    for (int32 i = 0; i < 4; ++i) {
        header->maskKey[i] = header->masked ? bytes[at + i] : 0;
    }
}

uint16 WebSocketFrameRules::Check(const uint8* bytes, const WebSocketFrameHeader& header)
{
    reason = "";
    if ((bytes[0] & 0x70) != 0) {
        reason = "reserved bits set";
        return WebSocketCloseProtocolError;
    }
    if (!header.masked) {
        reason = "unmasked client frame";
        return WebSocketCloseProtocolError;
    }
    const uint8 length = bytes[1] & 0x7F;
    if ((length == 126 && header.payloadLength < 126) ||
        (length == 127 && header.payloadLength <= 0xFFFF)) {
        reason = "length not in its shortest form";
        return WebSocketCloseProtocolError;
    }
    if (length == 127 && (header.payloadLength >> 63) != 0) {
        reason = "length with the top bit set";
        return WebSocketCloseProtocolError;
    }
    switch (header.opcode) {
    case WebSocketClose:
    case WebSocketPing:
    case WebSocketPong:
        if (!header.fin) {
            reason = "fragmented control frame";
            return WebSocketCloseProtocolError;
        }
        if (header.payloadLength > WebSocketMaxControlPayload) {
            reason = "control frame over 125 bytes";
            return WebSocketCloseProtocolError;
        }
        return 0;
    case WebSocketText:
        reason = "text frame";
        return WebSocketCloseUnsupportedData;
    case WebSocketBinary:
        if (messageOpen) {
            reason = "new message inside a fragmented one";
            return WebSocketCloseProtocolError;
        }
        break;
    case WebSocketContinuation:
        if (!messageOpen) {
            reason = "continuation without a message";
            return WebSocketCloseProtocolError;
        }
        break;
    default:
        reason = "unknown opcode";
        return WebSocketCloseProtocolError;
    }
    if (header.payloadLength > WebSocketMaxFramePayload) {
        reason = "frame too large";
        return WebSocketCloseTooBig;
    }
    messageOpen = !header.fin;
    return 0;
}

void ApplyWebSocketMask(uint8* data, uint32 length, const uint8 key[4], uint64 offset)
{
    uint32 k = static_cast<uint32>(offset & 3);
    for (uint32 i = 0; i < length; ++i) {
        data[i] ^= key[k];
        k = (k + 1) & 3;
    }
}

int32 WriteWebSocketHeader(uint8 opcode, uint64 payloadLength, uint8* out)
{
    out[0] = static_cast<uint8>(0x80 | (opcode & 0x0F));
    if (payloadLength < 126) {
        out[1] = static_cast<uint8>(payloadLength);
        return 2;
    }
    if (payloadLength <= 0xFFFF) {
        out[1] = 126;
        out[2] = static_cast<uint8>(payloadLength >> 8);
        out[3] = static_cast<uint8>(payloadLength);
        return 4;
    }
    out[1] = 127;
    for (int32 i = 0; i < 8; ++i) {
        out[2 + i] = static_cast<uint8>(payloadLength >> (56 - 8 * i));
    }
    return 10;
}

bool ReadWebSocketCloseCode(const uint8* payload, uint32 length, uint16* code)
{
    *code = 0;
    if (length == 0) {
        return true;
    }
    if (length == 1) {
        return false;
    }
    *code = static_cast<uint16>((payload[0] << 8) | payload[1]);
    // The codes an endpoint may send: the protocol's own, registered ones and the ranges for
    // libraries and applications. 1005, 1006 and 1015 only ever stand for "no frame said so".
    return (*code >= 1000 && *code <= 1003) || (*code >= 1007 && *code <= 1014) ||
           (*code >= 3000 && *code <= 4999);
}
