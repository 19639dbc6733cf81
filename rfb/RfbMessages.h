#ifndef VTS_RFB_RFBMESSAGES_H
#define VTS_RFB_RFBMESSAGES_H

#include "platform/Types.h"

// Numbers and sizes of the RFB 3.3 to 3.8 messages this server speaks, and the big-endian field
// helpers used exactly where a message is read or written.

enum RfbSecurityType {
    RfbSecurityInvalid = 0,
    RfbSecurityNone = 1,
    RfbSecurityVncAuth = 2,
    RfbSecurityVenCrypt = 19
};

// VeNCrypt's X.509 subtypes: TLS with the server's certificate, then VNC authentication or
// none inside it. The anonymous ones are never offered: a man in the middle reads them.
enum RfbVenCryptSubtype {
    RfbVenCryptX509None = 260,
    RfbVenCryptX509Vnc = 261
};

enum RfbSecurityResult {
    RfbSecurityResultOk = 0,
    RfbSecurityResultFailed = 1
};

enum RfbClientMessageType {
    RfbSetPixelFormat = 0,
    RfbFixColourMapEntries = 1,
    RfbSetEncodings = 2,
    RfbFramebufferUpdateRequest = 3,
    RfbKeyEvent = 4,
    RfbPointerEvent = 5,
    RfbClientCutText = 6,
    RfbSetIdleLimit = 12,  // this program's own
    RfbEnableContinuousUpdates = 150,
    RfbClientFence = 248,
    RfbSetDesktopSize = 251
};

enum RfbServerMessageType {
    RfbFramebufferUpdate = 0,
    RfbSetColourMapEntries = 1,
    RfbServerCutText = 3,
    RfbEndOfContinuousUpdates = 150,
    RfbServerFence = 248
};

enum RfbEncoding {
    RfbEncodingRaw = 0,
    RfbEncodingHextile = 5,
    // Pseudo-encodings: what a viewer can take besides pixels.
    RfbEncodingRichCursor = -239,
    RfbEncodingXCursor = -240,
    RfbEncodingAlphaCursor = -314,
    RfbEncodingLastRect = -224,
    RfbEncodingDesktopName = -307,
    RfbEncodingFence = -312,
    RfbEncodingContinuousUpdates = -313,
    RfbEncodingDesktopSize = -223,
    RfbEncodingExtendedDesktopSize = -308
};

// Fence flags.
const uint32 RfbFenceBlockBefore = 1;
const uint32 RfbFenceBlockAfter = 2;
const uint32 RfbFenceSyncNext = 4;
const uint32 RfbFenceRequest = 0x80000000u;
const uint32 RfbFenceKnownFlags = RfbFenceBlockBefore | RfbFenceBlockAfter | RfbFenceSyncNext;

// Sizes on the wire. Client message bodies are counted after the 1-byte message-type.
enum {
    RfbVersionSize = 12,
    RfbChallengeSize = 16,
    RfbServerInitHeadSize = 24,
    RfbDesktopNameSize = 4,
    RfbSetPixelFormatBodySize = 19,
    RfbSetEncodingsHeadSize = 3,
    RfbEncodingSize = 4,
    RfbUpdateRequestBodySize = 9,
    RfbKeyEventBodySize = 7,
    RfbPointerEventBodySize = 5,
    RfbSetIdleLimitBodySize = 7,
    RfbEnableContinuousUpdatesBodySize = 9,  // enable (1), x, y, w, h (2 each)
    RfbFenceHeadSize = 8,                    // padding (3), flags (4), length (1)
    RfbFenceMaxPayload = 64,
    // padding (1), width, height (2 each), number of screens (1), padding (1); 16 bytes per
    // screen follow
    RfbSetDesktopSizeHeadSize = 7,
    RfbScreenRecordSize = 16,
    RfbClientCutTextHeadSize = 7,  // padding (3), length (4); the text follows
    RfbServerCutTextHeadSize = 8,  // type, padding (3), length (4); the text follows
    RfbUpdateHeaderSize = 4,
    // The most rectangles one FramebufferUpdate header can announce.
    RfbMaxUpdateRectangles = 65535,
    RfbRectHeaderSize = 12,
    // The count of an update that ends with a LastRect rectangle instead.
    RfbUnknownRectangleCount = 0xFFFF,
    RfbColourMapSize = 256,
    RfbColourMapMessageSize = 6 + 6 * 256
};

inline uint16 ReadBigEndian16(const uint8* p)
{
    return static_cast<uint16>((p[0] << 8) | p[1]);
}

inline uint32 ReadBigEndian32(const uint8* p)
{
    return (static_cast<uint32>(p[0]) << 24) | (static_cast<uint32>(p[1]) << 16) |
           (static_cast<uint32>(p[2]) << 8) | static_cast<uint32>(p[3]);
}

inline void WriteBigEndian16(uint8* p, uint32 value)
{
    p[0] = static_cast<uint8>(value >> 8);
    p[1] = static_cast<uint8>(value);
}

inline void WriteBigEndian32(uint8* p, uint32 value)
{
    p[0] = static_cast<uint8>(value >> 24);
    p[1] = static_cast<uint8>(value >> 16);
    p[2] = static_cast<uint8>(value >> 8);
    p[3] = static_cast<uint8>(value);
}

#endif
