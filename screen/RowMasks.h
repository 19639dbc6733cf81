#ifndef VTS_SCREEN_ROWMASKS_H
#define VTS_SCREEN_ROWMASKS_H

#include "platform/Types.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Bit masks over the pixels of a row of at most 16 pixels (bit x stands for pixel x), for
// encoders that look at a tile's pixels by colour: one compare per pixel without a branch,
// sixteen pixels per step where the build has SSE2.

// Bits 0 to width - 1.
inline uint32 RowBits(int32 width)
{
    return (1u << width) - 1u;
}

// Index of the lowest set bit of a non-zero mask.
inline int32 LowestBit(uint32 mask)
{
    static const uint8 positions[32] = {0,  1,  28, 2,  29, 14, 24, 3,  30, 22, 20,
                                        15, 25, 17, 4,  8,  31, 27, 13, 23, 21, 19,
                                        16, 7,  26, 12, 18, 6,  11, 5,  10, 9};
    return positions[((mask & (0u - mask)) * 0x077CB531u) >> 27];
}

// Set bits of a mask of at most 16 bits.
inline int32 BitCount(uint32 mask)
{
    mask = mask - ((mask >> 1) & 0x5555u);
    mask = (mask & 0x3333u) + ((mask >> 2) & 0x3333u);
    mask = (mask + (mask >> 4)) & 0x0F0Fu;
    return static_cast<int32>((mask + (mask >> 8)) & 0x1Fu);
}

// The pixels of row[0 .. width) equal to colour. The vector forms read 16 pixels whatever the
// width, so the 16 pixels from row must lie within one block; bits from width up are cleared.
inline uint32 EqualMaskScalar(const uint8* row, int32 width, uint8 colour)
{
    uint32 mask = 0;
    for (int32 x = 0; x < width; ++x) {
        mask |= static_cast<uint32>(row[x] == colour) << x;
    }
    return mask;
}

inline uint32 EqualMaskScalar(const uint16* row, int32 width, uint16 colour)
{
    uint32 mask = 0;
    for (int32 x = 0; x < width; ++x) {
        mask |= static_cast<uint32>(row[x] == colour) << x;
    }
    return mask;
}

inline uint32 EqualMaskScalar(const uint32* row, int32 width, uint32 colour)
{
    uint32 mask = 0;
    for (int32 x = 0; x < width; ++x) {
        mask |= static_cast<uint32>(row[x] == colour) << x;
    }
    return mask;
}

#if defined(__SSE2__)

inline uint32 EqualMask(const uint8* row, int32 width, uint8 colour)
{
    const __m128i c = _mm_set1_epi8(static_cast<char>(colour));
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row));
    return static_cast<uint32>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, c))) & RowBits(width);
}

inline uint32 EqualMask(const uint16* row, int32 width, uint16 colour)
{
    const __m128i c = _mm_set1_epi16(static_cast<short>(colour));
    const __m128i a = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row)), c);
    const __m128i b =
        _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 8)), c);
    return static_cast<uint32>(_mm_movemask_epi8(_mm_packs_epi16(a, b))) & RowBits(width);
}

inline uint32 EqualMask(const uint32* row, int32 width, uint32 colour)
{
    const __m128i c = _mm_set1_epi32(static_cast<int>(colour));
    const __m128i* v = reinterpret_cast<const __m128i*>(row);
    const __m128i a = _mm_packs_epi32(_mm_cmpeq_epi32(_mm_loadu_si128(v), c),
                                      _mm_cmpeq_epi32(_mm_loadu_si128(v + 1), c));
    const __m128i b = _mm_packs_epi32(_mm_cmpeq_epi32(_mm_loadu_si128(v + 2), c),
                                      _mm_cmpeq_epi32(_mm_loadu_si128(v + 3), c));
    return static_cast<uint32>(_mm_movemask_epi8(_mm_packs_epi16(a, b))) & RowBits(width);
}

#else

template <class Pixel>
inline uint32 EqualMask(const Pixel* row, int32 width, Pixel colour)
{
    return EqualMaskScalar(row, width, colour);
}

#endif

#endif
