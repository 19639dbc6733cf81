#ifndef VTS_TESTS_SUPPORT_TESTFORMATS_H
#define VTS_TESTS_SUPPORT_TESTFORMATS_H

// Pixel formats and small frame buffers for tests of translation and encoding.
#include "screen/PixelFormat.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace testsupport {

inline PixelFormat MakeFormat(int bpp, int depth, int bigEndian, int trueColour, int redMax,
                              int greenMax, int blueMax, int redShift, int greenShift,
                              int blueShift)
{
    PixelFormat f;
    std::memset(&f, 0, sizeof(f));
    f.bitsPerPixel = static_cast<uint8>(bpp);
    f.depth = static_cast<uint8>(depth);
    f.bigEndian = static_cast<uint8>(bigEndian);
    f.trueColour = static_cast<uint8>(trueColour);
    f.redMax = static_cast<uint16>(redMax);
    f.greenMax = static_cast<uint16>(greenMax);
    f.blueMax = static_cast<uint16>(blueMax);
    f.redShift = static_cast<uint8>(redShift);
    f.greenShift = static_cast<uint8>(greenShift);
    f.blueShift = static_cast<uint8>(blueShift);
    return f;
}

// The server formats the screen grabber announces.
inline PixelFormat Server32() { return MakeFormat(32, 32, 0, 1, 255, 255, 255, 16, 8, 0); }
inline PixelFormat Server16() { return MakeFormat(16, 16, 0, 1, 31, 31, 31, 10, 5, 0); }
inline PixelFormat Server8() { return MakeFormat(8, 8, 0, 0, 255, 255, 255, 0, 0, 0); }

// Viewer formats.
inline PixelFormat Rgb888(int bigEndian) { return MakeFormat(32, 24, bigEndian, 1, 255, 255, 255, 16, 8, 0); }
inline PixelFormat Rgb565(int bigEndian) { return MakeFormat(16, 16, bigEndian, 1, 31, 63, 31, 11, 5, 0); }
inline PixelFormat Rgb332() { return MakeFormat(8, 8, 0, 1, 7, 7, 3, 5, 2, 0); }
inline PixelFormat ColourMap8() { return MakeFormat(8, 8, 0, 0, 0, 0, 0, 0, 0, 0); }

// A whole frame buffer: top row first, no padding, host-order pixels.
struct Frame {
    Frame(int width, int height, int bytesPerPixel)
        : width(width), height(height), bytesPerPixel(bytesPerPixel),
          bytes(static_cast<size_t>(width) * height * bytesPerPixel, 0)
    {
    }
    void Set(int x, int y, uint32_t value)
    {
        uint8_t* p = bytes.data() + (static_cast<size_t>(y) * width + x) * bytesPerPixel;
        if (bytesPerPixel == 1) {
            *p = static_cast<uint8_t>(value);
        } else if (bytesPerPixel == 2) {
            const uint16_t v = static_cast<uint16_t>(value);
            std::memcpy(p, &v, 2);
        } else {
            std::memcpy(p, &value, 4);
        }
    }
    void Fill(int x, int y, int w, int h, uint32_t value)
    {
        for (int j = y; j < y + h; ++j) {
            for (int i = x; i < x + w; ++i) {
                Set(i, j, value);
            }
        }
    }
    int RowBytes() const { return width * bytesPerPixel; }
    const uint8_t* Data() const { return bytes.data(); }
    uint8_t* Data() { return bytes.data(); }

    int width;
    int height;
    int bytesPerPixel;
    std::vector<uint8_t> bytes;
};

}  // namespace testsupport

#endif
