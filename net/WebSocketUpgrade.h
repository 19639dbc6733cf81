#ifndef VTS_NET_WEBSOCKETUPGRADE_H
#define VTS_NET_WEBSOCKETUPGRADE_H

#include "platform/Types.h"

// The server's side of the WebSocket opening handshake: the HTTP/1.1 GET request that asks
// for the upgrade, and the answer to it. Over plain buffers; a value used by one thread.
class WebSocketUpgrade {
public:
    enum {
        // The request head (request line, header lines, the empty line) may be no longer.
        MaxRequestSize = 8192,
        // Room enough for either answer.
        MaxResponseSize = 256
    };

    WebSocketUpgrade();

    // Reads a whole request head, the final empty line included. True when it asks for a
    // version 13 WebSocket in the way the protocol requires; otherwise Reason says why.
    bool Parse(const char* head, uint32 length);
    const char* Reason() const { return reason; }

    // The answer to the request last parsed, with its size in *size: 101 with the accept
    // value (and the subprotocol "binary" when the request offered it) after a successful
    // Parse, else 400 (naming the version this side speaks when that was what failed).
    // out holds MaxResponseSize bytes; no terminating zero is counted.
    void WriteResponse(char* out, uint32* size) const;

    bool OffersBinary() const { return offersBinary; }

    // base64(SHA-1(key + the protocol's GUID)): 28 characters and a terminating zero.
    static void AcceptValue(const char* key, uint32 keyLength, char out[29]);

private:
    bool ParseRequestLine(const char* line, uint32 length);
    bool ParseHeader(const char* line, uint32 length);
    bool Fail(const char* why);

    const char* reason;
    bool accepted;
    bool hasHost;
    bool hasUpgrade;
    bool hasConnectionUpgrade;
    bool hasVersion;
    bool wrongVersion;
    bool offersBinary;
    uint32 keyLength;  // 0 until a key is seen
    char key[25];
};

#endif
