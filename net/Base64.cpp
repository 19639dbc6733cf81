#include "net/Base64.h"

namespace {

const char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The 6-bit value of c; -1 outside the alphabet.
int32 ValueOf(char c)
{
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    if (c == '+') {
        return 62;
    }
    if (c == '/') {
        return 63;
    }
    return -1;
}

}  // namespace

uint32 Base64EncodedSize(uint32 length)
{
    return (length + 2) / 3 * 4;
}

void Base64Encode(const uint8* data, uint32 length, char* out)
{
    uint32 o = 0;
    for (uint32 i = 0; i < length; i += 3) {
        uint32 remaining = length - i;
        uint32 group = static_cast<uint32>(data[i]) << 16;
        if (remaining > 1) {
            group |= static_cast<uint32>(data[i + 1]) << 8;
        }
        if (remaining > 2) {
            group |= data[i + 2];
        }
        out[o++] = Alphabet[(group >> 18) & 63];
        out[o++] = Alphabet[(group >> 12) & 63];
        out[o++] = remaining > 1 ? Alphabet[(group >> 6) & 63] : '=';
        out[o++] = remaining > 2 ? Alphabet[group & 63] : '=';
    }
    out[o] = '\0';
}

bool Base64Decode(const char* text, uint32 textLength, uint8* out, uint32 capacity,
                  uint32* decoded)
{
    *decoded = 0;
    if (textLength % 4 != 0) {
        return false;
    }
    uint32 written = 0;
    for (uint32 i = 0; i < textLength; i += 4) {
        const bool last = i + 4 == textLength;
        int32 padding = 0;
        if (last && text[i + 3] == '=') {
            padding = text[i + 2] == '=' ? 2 : 1;
        }
        uint32 group = 0;
        for (int32 j = 0; j < 4 - padding; ++j) {
            int32 value = ValueOf(text[i + j]);
            if (value < 0) {
                return false;
            }
            group |= static_cast<uint32>(value) << (18 - 6 * j);
        }
        const uint32 bytes = static_cast<uint32>(3 - padding);
        // Two padding characters leave 4 unused bits, one leaves 2: both must be zero.
        if ((padding == 2 && (group & 0xFFFF) != 0) || (padding == 1 && (group & 0xFF) != 0)) {
            return false;
        }
        if (written + bytes > capacity) {
            return false;
        }
        for (uint32 j = 0; j < bytes; ++j) {
            out[written++] = static_cast<uint8>(group >> (16 - 8 * j));
        }
    }
    *decoded = written;
    return true;
}
