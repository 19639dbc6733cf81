#ifndef VTS_SCREEN_ZRLEENCODER_H
#define VTS_SCREEN_ZRLEENCODER_H

#include "screen/RawEncoder.h"

class RectList;
class ZlibStream;

// RFB encoding 16 (ZRLE): 64 x 64 tiles, each translated into the viewer's format and sent as
// the smallest of raw, solid, packed palette, plain RLE and palette RLE by their uncompressed
// sizes, all of a rectangle's tiles compressed onto the connection's one deflate stream. For
// 32-bit true-colour viewers whose colour bits fit in the three low or the three high bytes,
// pixels travel as those three bytes, whatever depth the viewer gave (as viewers decode it).
//
// The stream belongs to the ClientBuffer, since it must outlive this encoder when the viewer
// changes encodings. Ownership and threads as Encoder.
class ZrleEncoder : public RawEncoder {
public:
    explicit ZrleEncoder(ZlibStream* stream);
    virtual ~ZrleEncoder();

    virtual void Init();
    // Header, length field and the deflate bound of the largest uncompressed tile data.
    virtual int32 RequiredBufferSize(int32 width, int32 height);
    virtual int32 EncodeRect(const uint8* source, uint8* destination, const Rect& rect);
    // Bands of whole 64-row tiles, WideBandPixels each, as separate rectangles: tiles that are
    // rectangles of their own compress better over taller bands. An update's rectangles are
    // grouped (GroupRects) and mostly changed boxes sent whole (CoverMostlyChanged).
    virtual int32 BandTileRows() const;
    virtual int32 BandPixels() const;
    virtual bool BandsShareHeader() const;
    virtual void GroupUpdateRects(RectList* rects) const;

    enum { WideBandPixels = 65536 };

    // Bytes of one pixel on the wire for the current output format (1 to 4), and where within
    // the viewer's pixel they start.
    int32 CompactPixelBytes() const;
    int32 CompactPixelOffset() const;

    // Joins rectangles of one update into their bounding box where that adds at most four
    // tiles' worth of pixels (or where the box would overlap another): each ZRLE rectangle
    // costs 16 bytes of header and length and starts its tiles afresh, while pixels the
    // viewer has just been sent compress to little. Leaves lists of one or of more than 32
    // rectangles alone. The rectangles stay within the union of the given ones' boxes.
    static void GroupRects(RectList* rects);
    // Replaces rectangles that cover at least half of their bounding box by that box: a
    // change of most of the screen goes out as one rectangle, its tiles on one grid.
    static void CoverMostlyChanged(RectList* rects);

    // One tile of the frame buffer into the viewer's format, as TranslateRect does.
    void TranslateTile(const uint8* source, void* destination, const Rect& rect);

    // Tiles are analysed in one of these; public so that the templates can reach them.
    enum { TileSize = 64, TilePixels = TileSize * TileSize };
    // One pixel more than a tile holds, for the end mark of the run search.
    union TileBuffer {
        uint8 pixels8[TilePixels + 1];
        uint16 pixels16[TilePixels + 1];
        uint32 pixels32[TilePixels + 1];
    };

private:
    // The runs and palette of a tile, for the current viewer pixel size; false when that
    // memory cannot be had (the rectangle then goes out as Raw).
    bool PrepareWork(int32 bits);
    void FreeWork();

    ZlibStream* stream;
    void* work;
    int32 workBits;
    // For a 32-bit viewer of the server's own layout the translation only clears the bits
    // that carry no colour.
    bool maskedCopy;
    uint32 colourMask;
    int32 nextLevel;
    TileBuffer tile;
    // One encoded tile before it is compressed: subencoding, palette, then at most the raw
    // pixels (the cheapest choice is never larger).
    uint8 tileData[1 + TilePixels * 4];
};

// ZRLE subencodings of a tile.
enum {
    ZrleRaw = 0,
    ZrleSolid = 1,
    ZrlePlainRle = 128,
    ZrlePaletteRleBase = 128,
    ZrleMaxPackedPalette = 16,
    ZrleMaxPalette = 127
};

// The deflate level: 5 keeps text and flat screens within a few per cent of zlib's default
// (6) for two thirds of its time; lower levels lose a quarter on text (bench/README.md).
// After a rectangle that was mostly raw tiles (photographs), whose bytes no level shrinks
// much, the next is compressed at the fastest level.
enum { ZrleCompressionLevel = 5, ZrleRawTilesLevel = 1 };

#endif
