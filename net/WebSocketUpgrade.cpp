#include "net/WebSocketUpgrade.h"

#include <cstring>

#include "net/Base64.h"
#include "net/Sha1.h"
#include "platform/BoundedFormat.h"

namespace {

const char Guid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsIgnoringCase(const char* text, uint32 length, const char* word)
{
    uint32 i = 0;
    for (; i < length && word[i] != '\0'; ++i) {
        if (Lower(text[i]) != Lower(word[i])) {
            return false;
        }
    }
    return i == length && word[i] == '\0';
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Shrinks [*text, *text + *length) by the blanks at both ends.
void Trim(const char** text, uint32* length)
{
    while (*length > 0 && IsBlank(**text)) {
        ++*text;
        --*length;
    }
    while (*length > 0 && IsBlank((*text)[*length - 1])) {
        --*length;
    }
}

// True when the comma-separated list holds word, compared without regard to case.
bool ListHolds(const char* value, uint32 length, const char* word)
{
    uint32 start = 0;
    while (start <= length) {
        uint32 end = start;
        while (end < length && value[end] != ',') {
            ++end;
        }
        const char* item = value + start;
        uint32 itemLength = end - start;
        Trim(&item, &itemLength);
        if (EqualsIgnoringCase(item, itemLength, word)) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

bool IsTokenChar(char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
        return true;
    }
    return c != '\0' && std::strchr("!#$%&'*+-.^_`|~", c) != 0;
}

}  // namespace

WebSocketUpgrade::WebSocketUpgrade()
    : reason(""), accepted(false), hasHost(false), hasUpgrade(false),
      hasConnectionUpgrade(false), hasVersion(false), wrongVersion(false), offersBinary(false),
      keyLength(0)
{
    key[0] = '\0';
}

bool WebSocketUpgrade::Fail(const char* why)
{
    reason = why;
    return false;
}

bool WebSocketUpgrade::Parse(const char* head, uint32 length)
{
    accepted = false;
    hasHost = hasUpgrade = hasConnectionUpgrade = hasVersion = wrongVersion = false;
    offersBinary = false;
    keyLength = 0;
    reason = "";
    if (length > MaxRequestSize) {
        return Fail("request too long");
    }
    if (length < 4 || std::memcmp(head + length - 4, "\r\n\r\n", 4) != 0) {
        return Fail("request not ended by an empty line");
    }
    uint32 at = 0;
    bool first = true;
    // The final CRLF pair: the last header line's end and the empty line.
    while (at < length - 2) {
        uint32 end = at;
        while (end + 1 < length && !(head[end] == '\r' && head[end + 1] == '\n')) {
            if (head[end] == '\r' || head[end] == '\n' || head[end] == '\0') {
                return Fail("stray control character");
            }
            ++end;
        }
        if (first) {
            if (!ParseRequestLine(head + at, end - at)) {
                return false;
            }
            first = false;
        } else if (!ParseHeader(head + at, end - at)) {
            return false;
        }
        at = end + 2;
    }
    if (first) {
        return Fail("no request line");
    }
    if (!hasHost) {
        return Fail("no Host header");
    }
    if (!hasUpgrade) {
        return Fail("no Upgrade: websocket");
    }
    if (!hasConnectionUpgrade) {
        return Fail("no Connection: Upgrade");
    }
    if (!hasVersion || wrongVersion) {
        wrongVersion = true;
        return Fail("Sec-WebSocket-Version is not 13");
    }
    if (keyLength == 0) {
        return Fail("no valid Sec-WebSocket-Key");
    }
    accepted = true;
    return true;
}

bool WebSocketUpgrade::ParseRequestLine(const char* line, uint32 length)
{
    if (length < 4 || std::memcmp(line, "GET ", 4) != 0) {
        return Fail("not a GET request");
    }
    uint32 targetEnd = 4;
    while (targetEnd < length && line[targetEnd] != ' ') {
        ++targetEnd;
    }
    if (targetEnd == 4 || targetEnd == length) {
        return Fail("malformed request line");
    }
    const char* version = line + targetEnd + 1;
    const uint32 versionLength = length - targetEnd - 1;
    // HTTP/1.1 or a later 1.x; the upgrade does not exist before 1.1.
    if (versionLength != 8 || std::memcmp(version, "HTTP/1.", 7) != 0 || version[7] < '1' ||
        version[7] > '9') {
        return Fail("not HTTP/1.1");
    }
    return true;
}

bool WebSocketUpgrade::ParseHeader(const char* line, uint32 length)
{
    uint32 colon = 0;
    while (colon < length && IsTokenChar(line[colon])) {
        ++colon;
    }
    // Also refuses folded continuation lines and blanks before the colon.
    if (colon == 0 || colon == length || line[colon] != ':') {
        return Fail("malformed header line");
    }
    const char* value = line + colon + 1;
    uint32 valueLength = length - colon - 1;
    Trim(&value, &valueLength);

    if (EqualsIgnoringCase(line, colon, "Host")) {
        hasHost = true;
    } else if (EqualsIgnoringCase(line, colon, "Upgrade")) {
        hasUpgrade = hasUpgrade || ListHolds(value, valueLength, "websocket");
    } else if (EqualsIgnoringCase(line, colon, "Connection")) {
        hasConnectionUpgrade = hasConnectionUpgrade || ListHolds(value, valueLength, "upgrade");
    } else if (EqualsIgnoringCase(line, colon, "Sec-WebSocket-Version")) {
        hasVersion = true;
        if (valueLength != 2 || std::memcmp(value, "13", 2) != 0) {
            wrongVersion = true;
        }
    } else if (EqualsIgnoringCase(line, colon, "Sec-WebSocket-Protocol")) {
        offersBinary = offersBinary || ListHolds(value, valueLength, "binary");
    } else if (EqualsIgnoringCase(line, colon, "Sec-WebSocket-Key")) {
        uint8 nonce[16];
        uint32 decoded = 0;
        if (keyLength != 0) {
            return Fail("more than one Sec-WebSocket-Key");
        }
        if (valueLength != 24 || !Base64Decode(value, valueLength, nonce, sizeof nonce, &decoded) ||
            decoded != 16) {
            return Fail("Sec-WebSocket-Key is not 16 bytes in base64");
        }
        std::memcpy(key, value, valueLength);
        key[valueLength] = '\0';
        keyLength = valueLength;
    }
    return true;
}

void WebSocketUpgrade::WriteResponse(char* out, uint32* size) const
{
    if (accepted) {
        char acceptValue[29];
        AcceptValue(key, keyLength, acceptValue);
        FormatBounded(out, MaxResponseSize,
                      "HTTP/1.1 101 Switching Protocols\r\n"
                      "Upgrade: websocket\r\n"
                      "Connection: Upgrade\r\n"
                      "Sec-WebSocket-Accept: %s\r\n"
                      "%s\r\n",
                      acceptValue, offersBinary ? "Sec-WebSocket-Protocol: binary\r\n" : "");
    } else {
        FormatBounded(out, MaxResponseSize,
                      "HTTP/1.1 400 Bad Request\r\n"
                      "%s"
                      "Connection: close\r\n"
                      "Content-Length: 0\r\n"
                      "\r\n",
                      wrongVersion ? "Sec-WebSocket-Version: 13\r\n" : "");
    }
    *size = static_cast<uint32>(std::strlen(out));
}

void WebSocketUpgrade::AcceptValue(const char* key, uint32 keyLength, char out[29])
{
    Sha1 hash;
    hash.Add(key, keyLength);
    hash.Add(Guid, sizeof Guid - 1);
    uint8 digest[Sha1::DigestSize];
    hash.Finish(digest);
    Base64Encode(digest, sizeof digest, out);
}
