#ifndef VTS_SCREEN_TIGHTENCODER_H
#define VTS_SCREEN_TIGHTENCODER_H

#include "screen/JpegCompressor.h"
#include "screen/RawEncoder.h"
#include "screen/TightPalette.h"

class ZlibStream;

// What a viewer asked of Tight through pseudo-encodings in its SetEncodings: a compress level
// (0 .. 9) and a JPEG quality level (0 .. 9), each -1 when not asked. Kept by the ClientBuffer,
// which reads the whole list, while the encoder is chosen from its first usable entry.
struct TightOptions {
    int32 compressLevel;
    int32 qualityLevel;
};

// RFB encoding 7 (Tight). A rectangle goes out as tiles of at most MaxTileWidth columns and
// MaxTilePixels pixels, each its own RFB rectangle, sent as the smallest that its colours
// allow: one colour as a fill, two as a bitmap, up to 256 (at 16 and 32 bits) as palette
// indexes, more as JPEG where the viewer gave a quality level and the tile is photographic
// (at 32 bits more than 256 colours and a quarter of its pixels distinct, or 2048 colours;
// at 16 bits more than 256 colours),
// otherwise as pixels, through the gradient
// filter where that predicts them better (lossless only). Each kind of data has its own of the
// four deflate streams, opened on first use and reset at the viewer with that rectangle; they
// live as long as the encoder. Ownership and threads as Encoder.
class TightEncoder : public RawEncoder {
public:
    explicit TightEncoder(const TightOptions* options);
    virtual ~TightEncoder();

    virtual void Init();
    virtual int32 RequiredBufferSize(int32 width, int32 height);
    // The number of tiles.
    virtual int32 RectangleCount(const Rect& rect);
    virtual int32 EncodeRect(const uint8* source, uint8* destination, const Rect& rect);
    // Bands of whole rows of the tallest tile, as wide as ZRLE's and grouped as ZRLE groups
    // them: each tile is a rectangle of its own.
    virtual int32 BandTileRows() const;
    virtual int32 BandPixels() const;
    virtual bool BandsShareHeader() const;
    virtual void GroupUpdateRects(RectList* rects) const;

    enum {
        MaxTileWidth = 256,
        MaxTilePixels = 16384,
        StreamCount = 4,
        // The compress level when the viewer names none.
        DefaultCompressLevel = 5
    };

    // The JPEG quality (1 .. 100) for a quality level.
    static int32 JpegQuality(int32 level);

private:
    // Rows of one tile for rect: every tile but the last of each column has this many.
    static int32 TileRows(const Rect& rect);
    int32 EncodeTile(const uint8* source, uint8* destination, const Rect& tile);
    template <class Pixel>
    int32 EncodeTilePixels(const uint8* source, uint8* destination, const Rect& tile);
    // length bytes of data as they are when short, else their compact length and deflate
    // on the stream, which Stream has opened; returns the end.
    uint8* PutData(uint8* out, int32 stream, const uint8* data, uint32 length);
    // The control byte's reset bit for stream: set with the first rectangle after it opened.
    uint8 ResetBit(int32 stream);
    // The stream, opened (and due for a reset) on first use; null when its memory cannot be
    // had.
    ZlibStream* Stream(int32 stream);
    int32 ZlibLevel() const;

    // The value of the viewer's pixel whose bytes are at p, in the format's byte order.
    uint32 ValueAt(const uint8* p) const;
    uint8* PutTPixel(uint8* out, const uint8* pixel) const;
    uint32 PutGradient(const uint8* pixels, int32 width, int32 height, uint8* out,
                       uint64* gradientCost, uint64* copyCost) const;

    friend class TileRowSource;

    const TightOptions* options;
    ZlibStream* streams[StreamCount];
    bool streamReset[StreamCount];
    bool threeBytePixels;
    // The viewer's byte order is not the host's.
    bool swapBytes;
    int32 pixelBytes;
    JpegCompressor jpeg;
    TightPalette palette;
    // One tile: its pixels in the viewer's format, their palette indexes, and the data made
    // from them before deflate.
    uint32 pixels[MaxTilePixels];
    uint8 indexes[MaxTilePixels];
    uint8 data[MaxTilePixels * 4];
};

// Encoding 7 and the pseudo-encodings of its levels.
enum {
    EncodingTight = 7,
    EncodingTightCompressLevel0 = -256,
    EncodingTightCompressLevel9 = -247,
    EncodingTightQualityLevel0 = -32,
    EncodingTightQualityLevel9 = -23
};

// Control byte kinds of a Tight rectangle (the high four bits).
enum {
    TightFill = 0x80,
    TightJpeg = 0x90,
    TightExplicitFilter = 0x40,
    TightFilterCopy = 0,
    TightFilterPalette = 1,
    TightFilterGradient = 2,
    TightMinToCompress = 12
};

#endif
