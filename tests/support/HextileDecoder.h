#ifndef VTS_TESTS_SUPPORT_HEXTILEDECODER_H
#define VTS_TESTS_SUPPORT_HEXTILEDECODER_H

// An independent decoder for RFB rectangles in the Raw (0) and Hextile (5) encodings, written
// from the protocol's public description, to check encoders by round trip. Pixels are kept as
// the bytes that travel (bytesPerPixel each, the viewer's byte order).
//
// It is stricter than the protocol where readings of it differ between viewers: a tile may not
// rely on a background or foreground from before a Raw tile, nor on a foreground from before a
// tile with coloured subrectangles. A stream it accepts decodes the same on every viewer.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct HextileTile {
    int x = 0;  // relative to the rectangle
    int y = 0;
    int width = 0;
    int height = 0;
    uint8_t subencoding = 0;
    int subrects = 0;
    size_t offset = 0;  // of the subencoding byte, from the start of the body
};

struct DecodedRectangle {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int32_t encoding = 0;
    std::vector<uint8_t> pixels;    // width * height * bytesPerPixel
    std::vector<HextileTile> tiles; // Hextile only
    size_t length = 0;              // bytes consumed, header included
};

// Decodes a Hextile body of width x height pixels. On failure returns false and says why.
bool DecodeHextile(const uint8_t* data, size_t size, int bytesPerPixel, int width, int height,
                   std::vector<uint8_t>* pixels, size_t* consumed, std::vector<HextileTile>* tiles,
                   std::string* error);

// Decodes one rectangle: the 12-byte header and a Raw or Hextile body.
bool DecodeRectangle(const uint8_t* data, size_t size, int bytesPerPixel, DecodedRectangle* out,
                     std::string* error);

}  // namespace testsupport

#endif
