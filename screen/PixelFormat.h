#ifndef VTS_SCREEN_PIXELFORMAT_H
#define VTS_SCREEN_PIXELFORMAT_H

#include "platform/Types.h"

// The RFB pixel format. In memory the max values are in host order; they are swapped only
// where the record is read from or written to the wire.
struct PixelFormat {
    uint8 bitsPerPixel;
    uint8 depth;
    uint8 bigEndian;   // 0 or 1 once normalised
    uint8 trueColour;  // 0 or 1 once normalised
    uint16 redMax;
    uint16 greenMax;
    uint16 blueMax;
    uint8 redShift;
    uint8 greenShift;
    uint8 blueShift;
    uint8 padding[3];
};

typedef char StaticCheckPixelFormatSize[sizeof(PixelFormat) == 16 ? 1 : -1];

enum { PixelFormatWireSize = 16 };

// Wire conversion: 16 bytes, max values big-endian. Reading normalises the two flags to 0/1.
void WritePixelFormat(const PixelFormat& format, uint8* wire);
void ReadPixelFormat(const uint8* wire, PixelFormat* format);

bool SamePixelFormat(const PixelFormat& a, const PixelFormat& b);
// Pixels of a and b hold the same components in the same bits of the same size; they may
// differ in depth and byte order.
bool SameComponents(const PixelFormat& a, const PixelFormat& b);
// 32 bits with 8 bits each of red, green and blue at 16, 8 and 0.
bool IsXrgb(const PixelFormat& f);
// The bits the format's components occupy, kept to 32 bits.
uint32 ComponentMask(const PixelFormat& f);

// A pixel value with its bytes in the other order.
inline uint8 ReverseBytes(uint8 v)
{
    return v;
}

inline uint16 ReverseBytes(uint16 v)
{
    return static_cast<uint16>((v >> 8) | (v << 8));
}

inline uint32 ReverseBytes(uint32 v)
{
    return (v >> 24) | ((v >> 8) & 0x0000FF00u) | ((v << 8) & 0x00FF0000u) | (v << 24);
}

#endif
