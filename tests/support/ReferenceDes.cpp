#include "support/ReferenceDes.h"

#include <cstdlib>
#include <vector>

namespace testsupport {
namespace {

const int IP[64] = {58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
                    62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
                    57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
                    61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};
const int E[48] = {32, 1,  2,  3,  4,  5,  4,  5,  6,  7,  8,  9,  8,  9,  10, 11,
                   12, 13, 12, 13, 14, 15, 16, 17, 16, 17, 18, 19, 20, 21, 20, 21,
                   22, 23, 24, 25, 24, 25, 26, 27, 28, 29, 28, 29, 30, 31, 32, 1};
const int P[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                   2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};
const int PC1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
                     10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
                     63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
                     14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};
const int PC2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                     26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                     51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
const int Shifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};
const int S[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8,  3,  10, 6,  12, 5,  9,  0, 7,  0, 15, 7,  4,  14, 2,
     13, 1,  10, 6, 12, 11, 9,  5,  3,  8,  4,  1,  14, 8,  13, 6, 2,  11, 15, 12, 9,  7,
     3,  10, 5,  0, 15, 12, 8,  2,  4,  9,  1,  7,  5,  11, 3, 14, 10, 0, 6,  13},
    {15, 1,  8,  14, 6,  11, 3,  4,  9,  7, 2,  13, 12, 0, 5,  10, 3,  13, 4,  7,  15, 2,
     8,  14, 12, 0,  1,  10, 6,  9,  11, 5, 0,  14, 7,  11, 10, 4, 13, 1,  5,  8,  12, 6,
     9,  3,  2,  15, 13, 8,  10, 1,  3,  15, 4,  2, 11, 6,  7,  12, 0, 5,  14, 9},
    {10, 0,  9,  14, 6,  3,  15, 5,  1,  13, 12, 7,  11, 4,  2,  8,  13, 7,  0,  9,  3,  4,
     6,  10, 2,  8,  5,  14, 12, 11, 15, 1,  13, 6,  4,  9,  8,  15, 3,  0,  11, 1,  2,  12,
     5,  10, 14, 7,  1,  10, 13, 0,  6,  9,  8,  7,  4,  15, 14, 3,  11, 5,  2,  12},
    {7,  13, 14, 3,  0,  6,  9,  10, 1,  2, 8,  5,  11, 12, 4,  15, 13, 8,  11, 5,  6,  15,
     0,  3,  4,  7,  2,  12, 1,  10, 14, 9, 10, 6,  9,  0,  12, 11, 7,  13, 15, 1,  3,  14,
     5,  2,  8,  4,  3,  15, 0,  6,  10, 1, 13, 8,  9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4,  1,  7,  10, 11, 6,  8,  5,  3,  15, 13, 0, 14, 9,  14, 11, 2,  12, 4,  7,
     13, 1,  5,  0,  15, 10, 3,  9,  8,  6,  4,  2,  1,  11, 10, 13, 7, 8,  15, 9,  12, 5,
     6,  3,  0,  14, 11, 8,  12, 7,  1,  14, 2,  13, 6,  15, 0,  9, 10, 4,  5,  3},
    {12, 1,  10, 15, 9,  2,  6,  8,  0,  13, 3,  4,  14, 7,  5,  11, 10, 15, 4,  2, 7,  12,
     9,  5,  6,  1,  13, 14, 0,  11, 3,  8,  9,  14, 15, 5,  2,  8,  12, 3,  7,  0, 4,  10,
     1,  13, 11, 6,  4,  3,  2,  12, 9,  5,  15, 10, 11, 14, 1,  7,  6,  0,  8,  13},
    {4,  11, 2,  14, 15, 0,  8,  13, 3,  12, 9,  7,  5,  10, 6,  1,  13, 0,  11, 7,  4,  9,
     1,  10, 14, 3,  5,  12, 2,  15, 8,  6,  1,  4,  11, 13, 12, 3,  7,  14, 10, 15, 6,  8,
     0,  5,  9,  2,  6,  11, 13, 8,  1,  4,  10, 7,  9,  5,  0,  15, 14, 2,  3,  12},
    {13, 2,  8,  4,  6,  15, 11, 1,  10, 9,  3,  14, 5,  0,  12, 7,  1,  15, 13, 8, 10, 3,
     7,  4,  12, 5,  6,  11, 0,  14, 9,  2,  7,  11, 4,  1,  9,  12, 14, 2,  0,  6, 10, 13,
     15, 3,  5,  8,  2,  1,  14, 7,  4,  10, 8,  13, 15, 12, 9,  0,  3,  5,  6,  11}};

using Bits = std::vector<int>;

Bits ToBits(const DesBytes& bytes)
{
    Bits bits(64);
    for (int i = 0; i < 64; ++i)
        bits[i] = (bytes[i / 8] >> (7 - i % 8)) & 1;
    return bits;
}

DesBytes FromBits(const Bits& bits)
{
    DesBytes bytes{};
    for (int i = 0; i < 64; ++i)
        bytes[i / 8] |= static_cast<uint8_t>(bits[i] << (7 - i % 8));
    return bytes;
}

Bits Permute(const Bits& in, const int* table, int size)
{
    Bits out(size);
    for (int i = 0; i < size; ++i)
        out[i] = in[table[i] - 1];
    return out;
}

std::vector<Bits> Subkeys(const DesBytes& key)
{
    Bits cd = Permute(ToBits(key), PC1, 56);
    std::vector<Bits> keys;
    for (int round = 0; round < 16; ++round) {
        for (int s = 0; s < Shifts[round]; ++s) {
            int c0 = cd[0], d0 = cd[28];
            for (int i = 0; i < 27; ++i) {
                cd[i] = cd[i + 1];
                cd[28 + i] = cd[29 + i];
            }
            cd[27] = c0;
            cd[55] = d0;
        }
        keys.push_back(Permute(cd, PC2, 48));
    }
    return keys;
}

DesBytes Crypt(const DesBytes& key, const DesBytes& block, bool decrypt)
{
    std::vector<Bits> keys = Subkeys(key);
    Bits lr = Permute(ToBits(block), IP, 64);
    Bits l(lr.begin(), lr.begin() + 32), r(lr.begin() + 32, lr.end());
    for (int round = 0; round < 16; ++round) {
        const Bits& k = keys[decrypt ? 15 - round : round];
        Bits x = Permute(r, E, 48);
        for (int i = 0; i < 48; ++i)
            x[i] ^= k[i];
        Bits s(32);
        for (int box = 0; box < 8; ++box) {
            const int* b = &x[6 * box];
            int row = b[0] * 2 + b[5];
            int col = b[1] * 8 + b[2] * 4 + b[3] * 2 + b[4];
            int v = S[box][row * 16 + col];
            for (int j = 0; j < 4; ++j)
                s[4 * box + j] = (v >> (3 - j)) & 1;
        }
        Bits f = Permute(s, P, 32);
        Bits next(32);
        for (int i = 0; i < 32; ++i)
            next[i] = l[i] ^ f[i];
        l = r;
        r = next;
    }
    Bits preoutput(r);
    preoutput.insert(preoutput.end(), l.begin(), l.end());
    Bits out(64);
    for (int i = 0; i < 64; ++i)
        out[IP[i] - 1] = preoutput[i];  // the inverse initial permutation
    return FromBits(out);
}

}  // namespace

DesBytes ReferenceDesEncrypt(const DesBytes& key, const DesBytes& block)
{
    return Crypt(key, block, false);
}

DesBytes ReferenceDesDecrypt(const DesBytes& key, const DesBytes& block)
{
    return Crypt(key, block, true);
}

DesBytes MirrorBits(const DesBytes& bytes)
{
    DesBytes out{};
    for (int i = 0; i < 8; ++i)
        for (int b = 0; b < 8; ++b)
            if (bytes[i] & (1 << b))
                out[i] |= static_cast<uint8_t>(0x80 >> b);
    return out;
}

std::array<uint8_t, 16> ReferenceVncResponse(const std::array<uint8_t, 16>& challenge,
                                             const std::string& password)
{
    DesBytes key{};
    for (size_t i = 0; i < 8 && i < password.size(); ++i)
        key[i] = static_cast<uint8_t>(password[i]);
    DesBytes mirrored = MirrorBits(key);
    std::array<uint8_t, 16> out{};
    for (int half = 0; half < 2; ++half) {
        DesBytes block;
        for (int i = 0; i < 8; ++i)
            block[i] = challenge[8 * half + i];
        DesBytes c = ReferenceDesEncrypt(mirrored, block);
        for (int i = 0; i < 8; ++i)
            out[8 * half + i] = c[i];
    }
    return out;
}

DesBytes HexBytes(const char* hex16)
{
    DesBytes out{};
    for (int i = 0; i < 8; ++i) {
        char pair[3] = {hex16[2 * i], hex16[2 * i + 1], '\0'};
        out[i] = static_cast<uint8_t>(std::strtoul(pair, nullptr, 16));
    }
    return out;
}

}  // namespace testsupport
