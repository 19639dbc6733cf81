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

// EqualMask: the pixels of row[0 .. width) equal to colour. SameMask: the pixels of
// a[0 .. width) equal to the pixel of b at the same place. The vector forms read 16 pixels
// whatever the width, so the 16 pixels from row, a and b must lie within their blocks; bits
// from width up are cleared.
template <class Pixel>
inline uint32 EqualMaskScalar(const Pixel* row, int32 width, Pixel colour)
{
    uint32 mask = 0;
    for (int32 x = 0; x < width; ++x) {
        mask |= static_cast<uint32>(row[x] == colour) << x;
    }
    return mask;
}

template <class Pixel>
inline uint32 SameMaskScalar(const Pixel* a, const Pixel* b, int32 width)
{
    uint32 mask = 0;
    for (int32 x = 0; x < width; ++x) {
        mask |= static_cast<uint32>(a[x] == b[x]) << x;
    }
    return mask;
}

#if defined(__SSE2__)

inline __m128i LoadPixels(const void* at)
{
    return _mm_loadu_si128(static_cast<const __m128i*>(at));
}

// One bit per pixel from the 16 pixels' compare results.
inline uint32 CompareBits(const uint8* a, __m128i b0, __m128i, __m128i, __m128i)
{
    return static_cast<uint32>(_mm_movemask_epi8(_mm_cmpeq_epi8(LoadPixels(a), b0)));
}

inline uint32 CompareBits(const uint16* a, __m128i b0, __m128i b1, __m128i, __m128i)
{
    const __m128i low = _mm_cmpeq_epi16(LoadPixels(a), b0);
    const __m128i high = _mm_cmpeq_epi16(LoadPixels(a + 8), b1);
    return static_cast<uint32>(_mm_movemask_epi8(_mm_packs_epi16(low, high)));
}

inline uint32 CompareBits(const uint32* a, __m128i b0, __m128i b1, __m128i b2, __m128i b3)
{
    const __m128i low = _mm_packs_epi32(_mm_cmpeq_epi32(LoadPixels(a), b0),
                                        _mm_cmpeq_epi32(LoadPixels(a + 4), b1));
    const __m128i high = _mm_packs_epi32(_mm_cmpeq_epi32(LoadPixels(a + 8), b2),
                                         _mm_cmpeq_epi32(LoadPixels(a + 12), b3));
    return static_cast<uint32>(_mm_movemask_epi8(_mm_packs_epi16(low, high)));
}

inline __m128i Broadcast(uint8 colour)
{
    return _mm_set1_epi8(static_cast<char>(colour));
}

inline __m128i Broadcast(uint16 colour)
{
    return _mm_set1_epi16(static_cast<short>(colour));
}

inline __m128i Broadcast(uint32 colour)
{
    return _mm_set1_epi32(static_cast<int>(colour));
}

template <class Pixel>
inline uint32 EqualMask(const Pixel* row, int32 width, Pixel colour)
{
    const __m128i c = Broadcast(colour);
    return CompareBits(row, c, c, c, c) & RowBits(width);
}

template <class Pixel>
inline uint32 SameMask(const Pixel* a, const Pixel* b, int32 width)
{
    enum { PerVector = 16 / sizeof(Pixel) };
    const __m128i b0 = LoadPixels(b);
    const __m128i b1 = PerVector < 16 ? LoadPixels(b + PerVector) : b0;
    const __m128i b2 = PerVector < 8 ? LoadPixels(b + 2 * PerVector) : b0;
    const __m128i b3 = PerVector < 8 ? LoadPixels(b + 3 * PerVector) : b0;
    return CompareBits(a, b0, b1, b2, b3) & RowBits(width);
}

#else

template <class Pixel>
inline uint32 EqualMask(const Pixel* row, int32 width, Pixel colour)
{
    return EqualMaskScalar(row, width, colour);
}

template <class Pixel>
inline uint32 SameMask(const Pixel* a, const Pixel* b, int32 width)
{
    return SameMaskScalar(a, b, width);
}

#endif

#endif
