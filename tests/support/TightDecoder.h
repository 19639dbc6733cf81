#ifndef VTS_TESTS_SUPPORT_TIGHTDECODER_H
#define VTS_TESTS_SUPPORT_TIGHTDECODER_H

// An independent decoder for Tight (RFB encoding 7) rectangles, written from the protocol's
// public description, to check the encoder by round trip. Four inflate streams live as long as
// the decoder, as a viewer keeps them for its connection; JPEG goes through libjpeg. Pixels
// come out as the bytes of the viewer's pixel format (bitsPerPixel / 8 each, its byte order).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "screen/PixelFormat.h"

namespace testsupport {

enum class TightKind { Fill, Jpeg, Copy, Palette, Gradient };

// What one rectangle was sent as.
struct TightRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int encoding = 7;  // 0 for a Raw rectangle among them
    TightKind kind = TightKind::Copy;
    int stream = -1;     // basic compression only
    uint8_t resets = 0;  // streams reset by the control byte (bits 0 to 3)
    int colours = 0;     // palette only
    bool compressed = false;  // the data went through deflate (not under 12 bytes)
};

class TightDecoder {
public:
    TightDecoder();
    ~TightDecoder();
    TightDecoder(const TightDecoder&) = delete;
    TightDecoder& operator=(const TightDecoder&) = delete;

    // Decodes one Tight body (after the rectangle header) of a width x height rectangle into
    // width * height pixels. consumed: the body's bytes. False, with a reason, when the body
    // is short or malformed.
    bool Decode(const uint8_t* data, size_t size, const PixelFormat& format, int width,
                int height, std::vector<uint8_t>* pixels, size_t* consumed, TightRect* rect,
                std::string* error);

    // Decodes count rectangles with headers (Tight or Raw) into frame, a frameWidth-wide
    // picture of the format's pixels; rects (may be null) gets what each was.
    bool DecodeRectangles(const uint8_t* data, size_t size, int count, const PixelFormat& format,
                          int frameWidth, std::vector<uint8_t>* frame,
                          std::vector<TightRect>* rects, std::string* error);

private:
    struct Streams;
    std::unique_ptr<Streams> streams;
};

// Whether Tight sends this format's pixels as three bytes (R, G, B).
bool TightThreeBytePixels(const PixelFormat& format);

}  // namespace testsupport

#endif
