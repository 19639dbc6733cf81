#include "net/Sha1.h"

#include <cstring>

namespace {

uint32 RotateLeft(uint32 value, int bits)
{
    return (value << bits) | (value >> (32 - bits));
}

}  // namespace

Sha1::Sha1()
{
    Reset();
}

void Sha1::Reset()
{
    state[0] = 0x67452301u;
    state[1] = 0xEFCDAB89u;
    state[2] = 0x98BADCFEu;
    state[3] = 0x10325476u;
    state[4] = 0xC3D2E1F0u;
    blockUsed = 0;
    totalBytes = 0;
}

void Sha1::Add(const void* data, uint32 length)
{
    const uint8* bytes = static_cast<const uint8*>(data);
    totalBytes += length;
    while (length > 0) {
        uint32 take = 64 - blockUsed;
        if (take > length) {
            take = length;
        }
        std::memcpy(block + blockUsed, bytes, take);
        blockUsed += take;
        bytes += take;
        length -= take;
        if (blockUsed == 64) {
            ProcessBlock(block);
            blockUsed = 0;
        }
    }
}

void Sha1::Finish(uint8 digest[DigestSize])
{
    const uint64 bits = totalBytes * 8;
    const uint8 one = 0x80;
    const uint8 zero = 0;
    Add(&one, 1);
    while (blockUsed != 56) {
        Add(&zero, 1);
    }
    uint8 length[8];
    for (int i = 0; i < 8; ++i) {
        length[i] = static_cast<uint8>(bits >> (56 - 8 * i));
    }
    Add(length, 8);
    for (int i = 0; i < 5; ++i) {
        digest[4 * i] = static_cast<uint8>(state[i] >> 24);
        digest[4 * i + 1] = static_cast<uint8>(state[i] >> 16);
        digest[4 * i + 2] = static_cast<uint8>(state[i] >> 8);
        digest[4 * i + 3] = static_cast<uint8>(state[i]);
    }
    Reset();
}

void Sha1::ProcessBlock(const uint8* data)
{
    uint32 w[80];
    for (int i = 0; i < 16; ++i) {
        w[i] = (static_cast<uint32>(data[4 * i]) << 24) |
               (static_cast<uint32>(data[4 * i + 1]) << 16) |
               (static_cast<uint32>(data[4 * i + 2]) << 8) | static_cast<uint32>(data[4 * i + 3]);
    }
    for (int i = 16; i < 80; ++i) {
        w[i] = RotateLeft(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    }
    uint32 a = state[0];
    uint32 b = state[1];
    uint32 c = state[2];
    uint32 d = state[3];
    uint32 e = state[4];
    for (int i = 0; i < 80; ++i) {
        uint32 f;
        uint32 k;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999u;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1u;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDCu;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6u;
        }
        uint32 next = RotateLeft(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = RotateLeft(b, 30);
        b = a;
        a = next;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
}
