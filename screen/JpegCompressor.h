#ifndef VTS_SCREEN_JPEGCOMPRESSOR_H
#define VTS_SCREEN_JPEGCOMPRESSOR_H

#include "platform/Types.h"

struct JpegCompressorState;

// Baseline JPEG of small RGB images through libjpeg, written into a buffer of the caller's
// with a hard limit: an image that does not fit is given up rather than grown. The libjpeg
// compressor is made on first use and kept for the next images.
//
// Owned by one TightEncoder; one thread at a time, no lock.
class JpegCompressor {
public:
    JpegCompressor();
    ~JpegCompressor();

    // The rows are produced one at a time by the caller through RowSource.
    class RowSource {
    public:
        virtual ~RowSource() {}
        // Fills width * 3 bytes of R, G, B for row y (0 = top).
        virtual void Row(int32 y, uint8* rgb) = 0;
    };

    // Compresses a width x height image at quality (1 .. 100); chroma is halved in both
    // directions unless fullChroma. Returns the JPEG's bytes at output, or 0 when it would
    // exceed capacity or libjpeg failed (out of memory).
    uint32 Compress(RowSource* rows, int32 width, int32 height, int32 quality, bool fullChroma,
                    uint8* output, uint32 capacity);

    // Widest row Compress takes.
    enum { MaxWidth = 2048 };

private:
    JpegCompressor(const JpegCompressor&);
    JpegCompressor& operator=(const JpegCompressor&);

    bool Create();

    JpegCompressorState* state;
};

#endif
