#ifndef VTS_NET_WEBSOCKETFRAMES_H
#define VTS_NET_WEBSOCKETFRAMES_H

#include "platform/Types.h"

// The WebSocket frame format, over plain buffers: header decoding with the rules a server
// applies to its client's frames, masking, and the server's own headers. No I/O.

enum WebSocketOpcode {
    WebSocketContinuation = 0x0,
    WebSocketText = 0x1,
    WebSocketBinary = 0x2,
    WebSocketClose = 0x8,
    WebSocketPing = 0x9,
    WebSocketPong = 0xA
};

// Close status codes this side sends.
enum WebSocketCloseCode {
    WebSocketCloseNormal = 1000,
    WebSocketCloseProtocolError = 1002,
    WebSocketCloseUnsupportedData = 1003,
    WebSocketCloseTooBig = 1009
};

enum {
    WebSocketMaxHeaderSize = 14,
    WebSocketMaxControlPayload = 125
};

// The largest data frame a viewer may send: the longest RFB client message, a cut text of
// 2^32 - 1 bytes behind its 8-byte head. Payloads are passed on as they arrive, never held
// whole, so the RFB code decides what it keeps of a long one, as it does on the RFB port.
const uint64 WebSocketMaxFramePayload = (static_cast<uint64>(1) << 32) + 7;

struct WebSocketFrameHeader {
    bool fin;
    uint8 opcode;
    bool masked;
    uint8 maskKey[4];
    uint64 payloadLength;
};

// The size of a header whose second byte is second: 2 to 14.
int32 WebSocketHeaderSize(uint8 second);

// Decodes a header of WebSocketHeaderSize bytes. No rule is checked here.
void DecodeWebSocketHeader(const uint8* bytes, WebSocketFrameHeader* header);

// Which frames of a client are acceptable, in order: a fragmented binary message goes on with
// continuation frames until one has fin, and control frames may come between them.
class WebSocketFrameRules {
public:
    WebSocketFrameRules() : messageOpen(false), reason("") {}

    // 0 when the frame may be taken; otherwise the close code to end the connection with.
    // Also checks what only the header's first two bytes tell (reserved bits, opcode, masking,
    // length encoding); bytes are the header as received.
    uint16 Check(const uint8* bytes, const WebSocketFrameHeader& header);

    // Why the last Check refused, as log text.
    const char* Reason() const { return reason; }

private:
    bool messageOpen;
    const char* reason;
};

// Undoes (or applies) the mask on length bytes that stand at offset within their frame's
// payload.
void ApplyWebSocketMask(uint8* data, uint32 length, const uint8 key[4], uint64 offset);

// Writes an unmasked server header with fin set; returns its size (2, 4 or 10).
int32 WriteWebSocketHeader(uint8 opcode, uint64 payloadLength, uint8* out);

// A close frame's payload: the status code, big-endian; false for a payload of one byte (a
// code cut short) or a code no endpoint may send. *code is 0 for an empty payload.
bool ReadWebSocketCloseCode(const uint8* payload, uint32 length, uint16* code);

#endif
