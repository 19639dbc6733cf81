#include "net/HttpFileRequest.h"

#include <cstring>

namespace {

const char IndexFile[] = "vnc.html";

char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool StartsWithNoCase(const char* text, uint32 length, const char* prefix)
{
    const uint32 prefixLength = static_cast<uint32>(std::strlen(prefix));
    if (length < prefixLength) {
        return false;
    }
    for (uint32 i = 0; i < prefixLength; ++i) {
        if (Lower(text[i]) != Lower(prefix[i])) {
            return false;
        }
    }
    return true;
}

// The first space in text[0, length), or null.
const char* FindSpace(const char* text, uint32 length)
{
    for (uint32 i = 0; i < length; ++i) {
        if (text[i] == ' ') {
            return text + i;
        }
    }
    return 0;
}

int32 HexValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Characters no file name here may hold: they would mean something else to the file system.
bool IsRefusedNameCharacter(unsigned char c)
{
    return c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' ||
           c == '|';
}

}  // namespace

HttpFileRequest::HttpFileRequest() : status(BadRequest), isHead(false)
{
    path[0] = '\0';
}

bool HttpFileRequest::AsksForUpgrade(const char* head, uint32 length)
{
    // Header lines start after each CRLF; the request line is not one of them.
    for (uint32 i = 0; i + 1 < length; ++i) {
        if (head[i] == '\r' && head[i + 1] == '\n' &&
            StartsWithNoCase(head + i + 2, length - i - 2, "upgrade:")) {
            return true;
        }
    }
    return false;
}

void HttpFileRequest::Parse(const char* head, uint32 length)
{
    status = BadRequest;
    path[0] = '\0';
    uint32 lineEnd = 0;
    while (lineEnd + 1 < length && !(head[lineEnd] == '\r' && head[lineEnd + 1] == '\n')) {
        ++lineEnd;
    }
    if (lineEnd + 1 >= length) {
        return;
    }
    // METHOD SP TARGET SP HTTP/1.x, single spaces.
    const char* firstSpace = FindSpace(head, lineEnd);
    if (firstSpace == 0) {
        return;
    }
    const uint32 methodLength = static_cast<uint32>(firstSpace - head);
    const char* target = firstSpace + 1;
    const uint32 rest = lineEnd - methodLength - 1;
    const char* secondSpace = FindSpace(target, rest);
    if (secondSpace == 0) {
        return;
    }
    const uint32 targetLength = static_cast<uint32>(secondSpace - target);
    const char* version = secondSpace + 1;
    const uint32 versionLength = lineEnd - methodLength - 1 - targetLength - 1;
    if (versionLength != 8 || std::memcmp(version, "HTTP/1.", 7) != 0 ||
        (version[7] != '0' && version[7] != '1') || methodLength == 0 || targetLength == 0) {
        return;
    }
    for (uint32 i = 0; i < methodLength; ++i) {
        if (head[i] < 'A' || head[i] > 'Z') {
            return;
        }
    }
    const bool get = methodLength == 3 && std::memcmp(head, "GET", 3) == 0;
    isHead = methodLength == 4 && std::memcmp(head, "HEAD", 4) == 0;
    if (!get && !isHead) {
        status = MethodNotAllowed;
        return;
    }
    // Only the origin form: absolute URLs and "*" are not for a file server.
    if (target[0] != '/') {
        return;
    }
    if (DecodePath(target, targetLength)) {
        status = Ok;
    }
}

bool HttpFileRequest::DecodePath(const char* target, uint32 length)
{
    // The query and the fragment are no part of the file's name.
    uint32 end = 0;
    while (end < length && target[end] != '?' && target[end] != '#') {
        ++end;
    }
    if (end == 1) {
        std::memcpy(path, IndexFile, sizeof IndexFile);
        return true;
    }
    uint32 used = 0;
    uint32 segmentStart = 0;
    // Past the leading '/'; decoded byte by byte, segments checked as they end.
    for (uint32 i = 1; i <= end; ++i) {
        char c;
        if (i == end) {
            c = '/';
        } else if (target[i] == '%') {
            const int32 high = i + 2 < end ? HexValue(target[i + 1]) : -1;
            const int32 low = i + 2 < end ? HexValue(target[i + 2]) : -1;
            if (high < 0 || low < 0) {
                status = BadRequest;
                return false;
            }
            c = static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            c = target[i];
        }
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            status = BadRequest;
            return false;
        }
        if (byte > 0x7E || IsRefusedNameCharacter(byte)) {
            status = byte > 0x7E ? NotFound : Forbidden;
            return false;
        }
        if (c == '/') {
            const uint32 segmentLength = used - segmentStart;
            if (segmentLength == 0) {
                // "a//b", or a name ending in '/': a folder, never listed.
                status = i == end ? NotFound : Forbidden;
                return false;
            }
            const char* segment = path + segmentStart;
            if ((segmentLength == 1 && segment[0] == '.') ||
                (segmentLength == 2 && segment[0] == '.' && segment[1] == '.')) {
                status = Forbidden;
                return false;
            }
            if (i == end) {
                break;
            }
        }
        if (used + 1 >= static_cast<uint32>(MaxPathSize)) {
            status = NotFound;
            return false;
        }
        path[used++] = c;
        if (c == '/') {
            segmentStart = used;
        }
    }
    path[used] = '\0';
    return true;
}
