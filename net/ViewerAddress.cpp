#include "net/ViewerAddress.h"

#include <string.h>

namespace {

bool IsHostCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '.' || c == '-' || c == '_';
}

bool ReadPort(const char* text, uint16* port)
{
    uint32 value = 0;
    if (*text == '\0') {
        return false;
    }
    for (; *text != '\0'; ++text) {
        if (*text < '0' || *text > '9') {
            return false;
        }
        value = value * 10 + static_cast<uint32>(*text - '0');
        if (value > 65535) {
            return false;
        }
    }
    if (value == 0) {
        return false;
    }
    *port = static_cast<uint16>(value);
    return true;
}

}  // namespace

bool ParseViewerAddress(const char* text, ViewerAddress* address)
{
    if (text == 0) {
        return false;
    }
    uint32 length = 0;
    while (text[length] != '\0' && text[length] != ':') {
        if (!IsHostCharacter(text[length]) || length + 1 >= ViewerHostSize) {
            return false;
        }
        ++length;
    }
    if (length == 0) {
        return false;
    }
    uint16 port = ListeningViewerPort;
    if (text[length] == ':' && !ReadPort(text + length + 1, &port)) {
        return false;
    }
    memcpy(address->host, text, length);
    address->host[length] = '\0';
    address->port = port;
    return true;
}
