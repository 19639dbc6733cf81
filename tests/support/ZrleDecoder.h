#ifndef VTS_TESTS_SUPPORT_ZRLEDECODER_H
#define VTS_TESTS_SUPPORT_ZRLEDECODER_H

// An independent decoder for ZRLE (RFB encoding 16) bodies, written from the protocol's public
// description, to check the encoder by round trip. One inflate stream lives as long as the
// decoder, as a viewer keeps one for its connection. Pixels come out as the bytes of the
// viewer's pixel format (bitsPerPixel / 8 each, the viewer's byte order); where the format
// sends three-byte compact pixels, the fourth byte is zero.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "screen/PixelFormat.h"

namespace testsupport {

struct ZrleTile {
    int x = 0;  // relative to the rectangle
    int y = 0;
    int width = 0;
    int height = 0;
    uint8_t subencoding = 0;
    size_t length = 0;  // uncompressed bytes, subencoding included
};

// Bytes of a compact pixel for the format, and where they sit in the full pixel's bytes.
int CompactPixelSize(const PixelFormat& format, int* offset);

class ZrleDecoder {
public:
    ZrleDecoder();
    ~ZrleDecoder();
    ZrleDecoder(const ZrleDecoder&) = delete;
    ZrleDecoder& operator=(const ZrleDecoder&) = delete;

    // Decodes one ZRLE body (length, then the compressed tiles) of a width x height rectangle.
    // consumed: the body's bytes; tiles (may be null): what each tile was. False, with a
    // reason, when the body is short, does not inflate, or its tiles do not fit.
    bool Decode(const uint8_t* data, size_t size, const PixelFormat& format, int width,
                int height, std::vector<uint8_t>* pixels, size_t* consumed,
                std::vector<ZrleTile>* tiles, std::string* error);

    // A body's length from its first four bytes; false when fewer have arrived.
    static bool BodyLength(const uint8_t* data, size_t size, size_t* length);

private:
    struct Stream;
    std::unique_ptr<Stream> stream;
};

}  // namespace testsupport

#endif
