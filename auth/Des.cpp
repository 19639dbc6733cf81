#include "auth/Des.h"

namespace {

// Permuted choice 1: key bit numbers (1..64) for the C and D halves.
const uint8 Pc1[56] = {
    57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
    10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
    63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
    14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};

// Permuted choice 2: positions (1..56) of C||D that form the 48-bit subkey.
const uint8 Pc2[48] = {
    14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10,
    23, 19, 12, 4,  26, 8,  16, 7,  27, 20, 13, 2,
    41, 52, 31, 37, 47, 55, 30, 40, 51, 45, 33, 48,
    44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};

// Total left rotation of each half before round i.
const uint8 CumulativeShifts[16] = {1, 2, 4, 6, 8, 10, 12, 14, 15, 17, 19, 21, 23, 25, 27, 28};

// S-box j combined with the permutation P, each entry rotated left by one bit because the
// halves are kept rotated by one bit throughout the rounds.
const uint32 SP1[64] = {
    0x01010400U, 0x00000000U, 0x00010000U, 0x01010404U,
    0x01010004U, 0x00010404U, 0x00000004U, 0x00010000U,
    0x00000400U, 0x01010400U, 0x01010404U, 0x00000400U,
    0x01000404U, 0x01010004U, 0x01000000U, 0x00000004U,
    0x00000404U, 0x01000400U, 0x01000400U, 0x00010400U,
    0x00010400U, 0x01010000U, 0x01010000U, 0x01000404U,
    0x00010004U, 0x01000004U, 0x01000004U, 0x00010004U,
    0x00000000U, 0x00000404U, 0x00010404U, 0x01000000U,
    0x00010000U, 0x01010404U, 0x00000004U, 0x01010000U,
    0x01010400U, 0x01000000U, 0x01000000U, 0x00000400U,
    0x01010004U, 0x00010000U, 0x00010400U, 0x01000004U,
    0x00000400U, 0x00000004U, 0x01000404U, 0x00010404U,
    0x01010404U, 0x00010004U, 0x01010000U, 0x01000404U,
    0x01000004U, 0x00000404U, 0x00010404U, 0x01010400U,
    0x00000404U, 0x01000400U, 0x01000400U, 0x00000000U,
    0x00010004U, 0x00010400U, 0x00000000U, 0x01010004U,
};
const uint32 SP2[64] = {
    0x80108020U, 0x80008000U, 0x00008000U, 0x00108020U,
    0x00100000U, 0x00000020U, 0x80100020U, 0x80008020U,
    0x80000020U, 0x80108020U, 0x80108000U, 0x80000000U,
    0x80008000U, 0x00100000U, 0x00000020U, 0x80100020U,
    0x00108000U, 0x00100020U, 0x80008020U, 0x00000000U,
    0x80000000U, 0x00008000U, 0x00108020U, 0x80100000U,
    0x00100020U, 0x80000020U, 0x00000000U, 0x00108000U,
    0x00008020U, 0x80108000U, 0x80100000U, 0x00008020U,
    0x00000000U, 0x00108020U, 0x80100020U, 0x00100000U,
    0x80008020U, 0x80100000U, 0x80108000U, 0x00008000U,
    0x80100000U, 0x80008000U, 0x00000020U, 0x80108020U,
    0x00108020U, 0x00000020U, 0x00008000U, 0x80000000U,
    0x00008020U, 0x80108000U, 0x00100000U, 0x80000020U,
    0x00100020U, 0x80008020U, 0x80000020U, 0x00100020U,
    0x00108000U, 0x00000000U, 0x80008000U, 0x00008020U,
    0x80000000U, 0x80100020U, 0x80108020U, 0x00108000U,
};
const uint32 SP3[64] = {
    0x00000208U, 0x08020200U, 0x00000000U, 0x08020008U,
    0x08000200U, 0x00000000U, 0x00020208U, 0x08000200U,
    0x00020008U, 0x08000008U, 0x08000008U, 0x00020000U,
    0x08020208U, 0x00020008U, 0x08020000U, 0x00000208U,
    0x08000000U, 0x00000008U, 0x08020200U, 0x00000200U,
    0x00020200U, 0x08020000U, 0x08020008U, 0x00020208U,
    0x08000208U, 0x00020200U, 0x00020000U, 0x08000208U,
    0x00000008U, 0x08020208U, 0x00000200U, 0x08000000U,
    0x08020200U, 0x08000000U, 0x00020008U, 0x00000208U,
    0x00020000U, 0x08020200U, 0x08000200U, 0x00000000U,
    0x00000200U, 0x00020008U, 0x08020208U, 0x08000200U,
    0x08000008U, 0x00000200U, 0x00000000U, 0x08020008U,
    0x08000208U, 0x00020000U, 0x08000000U, 0x08020208U,
    0x00000008U, 0x00020208U, 0x00020200U, 0x08000008U,
    0x08020000U, 0x08000208U, 0x00000208U, 0x08020000U,
    0x00020208U, 0x00000008U, 0x08020008U, 0x00020200U,
};
const uint32 SP4[64] = {
    0x00802001U, 0x00002081U, 0x00002081U, 0x00000080U,
    0x00802080U, 0x00800081U, 0x00800001U, 0x00002001U,
    0x00000000U, 0x00802000U, 0x00802000U, 0x00802081U,
    0x00000081U, 0x00000000U, 0x00800080U, 0x00800001U,
    0x00000001U, 0x00002000U, 0x00800000U, 0x00802001U,
    0x00000080U, 0x00800000U, 0x00002001U, 0x00002080U,
    0x00800081U, 0x00000001U, 0x00002080U, 0x00800080U,
    0x00002000U, 0x00802080U, 0x00802081U, 0x00000081U,
    0x00800080U, 0x00800001U, 0x00802000U, 0x00802081U,
    0x00000081U, 0x00000000U, 0x00000000U, 0x00802000U,
    0x00002080U, 0x00800080U, 0x00800081U, 0x00000001U,
    0x00802001U, 0x00002081U, 0x00002081U, 0x00000080U,
    0x00802081U, 0x00000081U, 0x00000001U, 0x00002000U,
    0x00800001U, 0x00002001U, 0x00802080U, 0x00800081U,
    0x00002001U, 0x00002080U, 0x00800000U, 0x00802001U,
    0x00000080U, 0x00800000U, 0x00002000U, 0x00802080U,
};
const uint32 SP5[64] = {
    0x00000100U, 0x02080100U, 0x02080000U, 0x42000100U,
    0x00080000U, 0x00000100U, 0x40000000U, 0x02080000U,
    0x40080100U, 0x00080000U, 0x02000100U, 0x40080100U,
    0x42000100U, 0x42080000U, 0x00080100U, 0x40000000U,
    0x02000000U, 0x40080000U, 0x40080000U, 0x00000000U,
    0x40000100U, 0x42080100U, 0x42080100U, 0x02000100U,
    0x42080000U, 0x40000100U, 0x00000000U, 0x42000000U,
    0x02080100U, 0x02000000U, 0x42000000U, 0x00080100U,
    0x00080000U, 0x42000100U, 0x00000100U, 0x02000000U,
    0x40000000U, 0x02080000U, 0x42000100U, 0x40080100U,
    0x02000100U, 0x40000000U, 0x42080000U, 0x02080100U,
    0x40080100U, 0x00000100U, 0x02000000U, 0x42080000U,
    0x42080100U, 0x00080100U, 0x42000000U, 0x42080100U,
    0x02080000U, 0x00000000U, 0x40080000U, 0x42000000U,
    0x00080100U, 0x02000100U, 0x40000100U, 0x00080000U,
    0x00000000U, 0x40080000U, 0x02080100U, 0x40000100U,
};
const uint32 SP6[64] = {
    0x20000010U, 0x20400000U, 0x00004000U, 0x20404010U,
    0x20400000U, 0x00000010U, 0x20404010U, 0x00400000U,
    0x20004000U, 0x00404010U, 0x00400000U, 0x20000010U,
    0x00400010U, 0x20004000U, 0x20000000U, 0x00004010U,
    0x00000000U, 0x00400010U, 0x20004010U, 0x00004000U,
    0x00404000U, 0x20004010U, 0x00000010U, 0x20400010U,
    0x20400010U, 0x00000000U, 0x00404010U, 0x20404000U,
    0x00004010U, 0x00404000U, 0x20404000U, 0x20000000U,
    0x20004000U, 0x00000010U, 0x20400010U, 0x00404000U,
    0x20404010U, 0x00400000U, 0x00004010U, 0x20000010U,
    0x00400000U, 0x20004000U, 0x20000000U, 0x00004010U,
    0x20000010U, 0x20404010U, 0x00404000U, 0x20400000U,
    0x00404010U, 0x20404000U, 0x00000000U, 0x20400010U,
    0x00000010U, 0x00004000U, 0x20400000U, 0x00404010U,
    0x00004000U, 0x00400010U, 0x20004010U, 0x00000000U,
    0x20404000U, 0x20000000U, 0x00400010U, 0x20004010U,
};
const uint32 SP7[64] = {
    0x00200000U, 0x04200002U, 0x04000802U, 0x00000000U,
    0x00000800U, 0x04000802U, 0x00200802U, 0x04200800U,
    0x04200802U, 0x00200000U, 0x00000000U, 0x04000002U,
    0x00000002U, 0x04000000U, 0x04200002U, 0x00000802U,
    0x04000800U, 0x00200802U, 0x00200002U, 0x04000800U,
    0x04000002U, 0x04200000U, 0x04200800U, 0x00200002U,
    0x04200000U, 0x00000800U, 0x00000802U, 0x04200802U,
    0x00200800U, 0x00000002U, 0x04000000U, 0x00200800U,
    0x04000000U, 0x00200800U, 0x00200000U, 0x04000802U,
    0x04000802U, 0x04200002U, 0x04200002U, 0x00000002U,
    0x00200002U, 0x04000000U, 0x04000800U, 0x00200000U,
    0x04200800U, 0x00000802U, 0x00200802U, 0x04200800U,
    0x00000802U, 0x04000002U, 0x04200802U, 0x04200000U,
    0x00200800U, 0x00000000U, 0x00000002U, 0x04200802U,
    0x00000000U, 0x00200802U, 0x04200000U, 0x00000800U,
    0x04000002U, 0x04000800U, 0x00000800U, 0x00200002U,
};
const uint32 SP8[64] = {
    0x10001040U, 0x00001000U, 0x00040000U, 0x10041040U,
    0x10000000U, 0x10001040U, 0x00000040U, 0x10000000U,
    0x00040040U, 0x10040000U, 0x10041040U, 0x00041000U,
    0x10041000U, 0x00041040U, 0x00001000U, 0x00000040U,
    0x10040000U, 0x10000040U, 0x10001000U, 0x00001040U,
    0x00041000U, 0x00040040U, 0x10040040U, 0x10041000U,
    0x00001040U, 0x00000000U, 0x00000000U, 0x10040040U,
    0x10000040U, 0x10001000U, 0x00041040U, 0x00040000U,
    0x00041040U, 0x00040000U, 0x10041000U, 0x00001000U,
    0x00000040U, 0x10040040U, 0x00001000U, 0x00041040U,
    0x10001000U, 0x00000040U, 0x10000040U, 0x10040000U,
    0x10040040U, 0x10000000U, 0x00040000U, 0x10001040U,
    0x00000000U, 0x10041040U, 0x00040040U, 0x10000040U,
    0x10040000U, 0x10001000U, 0x10001040U, 0x00000000U,
    0x10041040U, 0x00041000U, 0x00041000U, 0x00001040U,
    0x00001040U, 0x00040040U, 0x10000000U, 0x10041000U,
};

inline uint32 RotateLeft(uint32 x, int n) { return (x << n) | (x >> (32 - n)); }
inline uint32 RotateRight(uint32 x, int n) { return (x >> n) | (x << (32 - n)); }

inline uint32 ReadBigEndian(const uint8* p)
{
    return (static_cast<uint32>(p[0]) << 24) | (static_cast<uint32>(p[1]) << 16) |
           (static_cast<uint32>(p[2]) << 8) | static_cast<uint32>(p[3]);
}

inline void WriteBigEndian(uint32 x, uint8* p)
{
    p[0] = static_cast<uint8>(x >> 24);
    p[1] = static_cast<uint8>(x >> 16);
    p[2] = static_cast<uint8>(x >> 8);
    p[3] = static_cast<uint8>(x);
}

// Initial permutation as masked swaps; leaves both halves rotated left by one bit.
inline void InitialPermutation(uint32& left, uint32& right)
{
    uint32 work = ((left >> 4) ^ right) & 0x0F0F0F0FU;
    right ^= work;
    left ^= work << 4;
    work = ((left >> 16) ^ right) & 0x0000FFFFU;
    right ^= work;
    left ^= work << 16;
    work = ((right >> 2) ^ left) & 0x33333333U;
    left ^= work;
    right ^= work << 2;
    work = ((right >> 8) ^ left) & 0x00FF00FFU;
    left ^= work;
    right ^= work << 8;
    right = RotateLeft(right, 1);
    work = (left ^ right) & 0xAAAAAAAAU;
    left ^= work;
    right ^= work;
    left = RotateLeft(left, 1);
}

// The exact inverse of InitialPermutation.
inline void FinalPermutation(uint32& left, uint32& right)
{
    left = RotateRight(left, 1);
    uint32 work = (left ^ right) & 0xAAAAAAAAU;
    left ^= work;
    right ^= work;
    right = RotateRight(right, 1);
    work = ((right >> 8) ^ left) & 0x00FF00FFU;
    left ^= work;
    right ^= work << 8;
    work = ((right >> 2) ^ left) & 0x33333333U;
    left ^= work;
    right ^= work << 2;
    work = ((left >> 16) ^ right) & 0x0000FFFFU;
    right ^= work;
    left ^= work << 16;
    work = ((left >> 4) ^ right) & 0x0F0F0F0FU;
    right ^= work;
    left ^= work << 4;
}

// f(R, K) for a right half kept rotated left by one bit. The odd-numbered 6-bit groups of E(R)
// line up on byte boundaries after a further rotation by four, the even ones without it.
inline uint32 Feistel(uint32 right, const uint32* subkey)
{
    uint32 work = RotateRight(right, 4) ^ subkey[0];
    uint32 f = SP7[work & 0x3F] | SP5[(work >> 8) & 0x3F] | SP3[(work >> 16) & 0x3F] |
               SP1[(work >> 24) & 0x3F];
    work = right ^ subkey[1];
    f |= SP8[work & 0x3F] | SP6[(work >> 8) & 0x3F] | SP4[(work >> 16) & 0x3F] |
         SP2[(work >> 24) & 0x3F];
    return f;
}

} // namespace

void DesSetKey(const uint8* key, uint16 mode, KeySchedule* schedule)
{
    // One byte per bit keeps the permuted choices plain table walks; this runs once per key.
    uint8 cd[56];
    for (int i = 0; i < 56; ++i) {
        int p = Pc1[i] - 1;
        // RFB's quirk: bit m of a key byte is taken from its least significant end.
        cd[i] = (key[p >> 3] >> (p & 7)) & 1;
    }

    for (int round = 0; round < 16; ++round) {
        uint8 rotated[56];
        int shift = CumulativeShifts[round];
        for (int i = 0; i < 28; ++i) {
            rotated[i] = cd[(i + shift) % 28];
            rotated[28 + i] = cd[28 + (i + shift) % 28];
        }

        // Groups 1..8 of six bits each, most significant bit first.
        uint32 groups[8];
        for (int g = 0; g < 8; ++g) {
            uint32 value = 0;
            for (int b = 0; b < 6; ++b)
                value = (value << 1) | rotated[Pc2[6 * g + b] - 1];
            groups[g] = value;
        }

        int slot = (mode == DesDecrypt) ? 15 - round : round;
        schedule->subkeys[2 * slot] =
            (groups[0] << 24) | (groups[2] << 16) | (groups[4] << 8) | groups[6];
        schedule->subkeys[2 * slot + 1] =
            (groups[1] << 24) | (groups[3] << 16) | (groups[5] << 8) | groups[7];
    }
}

void DesBlock(const uint8* in, uint8* out, const KeySchedule* schedule)
{
    uint32 left = ReadBigEndian(in);
    uint32 right = ReadBigEndian(in + 4);
    InitialPermutation(left, right);

    const uint32* subkey = schedule->subkeys;
    for (int round = 0; round < 16; round += 2) {
        left ^= Feistel(right, subkey);
        right ^= Feistel(left, subkey + 2);
        subkey += 4;
    }

    // The last round's halves leave swapped.
    FinalPermutation(right, left);
    WriteBigEndian(right, out);
    WriteBigEndian(left, out + 4);
}

void DesClearKey(KeySchedule* schedule)
{
    // volatile so the compiler cannot drop stores to a schedule that is about to die.
    volatile uint32* words = schedule->subkeys;
    for (int i = 0; i < 32; ++i)
        words[i] = 0;
}
