#ifndef VTS_SCREEN_ENCODER_H
#define VTS_SCREEN_ENCODER_H

#include "platform/Types.h"
#include "geometry/Rect.h"
#include "screen/PixelFormat.h"
#include "screen/PixelTranslators.h"
#include "screen/ScreenGrabber.h"

class RectList;

// The encoder interface: turns one rectangle of a frame buffer (server format) into one RFB
// rectangle (12-byte header and pixel data in the viewer's format). The base also holds the
// connection's translation state: the server and viewer formats, the format actually produced,
// the chosen translator and the table it owns.
//
// Owned by one ClientBuffer; used by one thread at a time (the listener during the handshake,
// then the connection's thread). No lock.
class Encoder {
public:
    Encoder();
    // Frees the translation table.
    virtual ~Encoder();

    // Called once right after creation, before any format is set.
    virtual void Init() = 0;
    // Worst-case bytes of one encoded rectangle of width x height.
    virtual int32 RequiredBufferSize(int32 width, int32 height) = 0;
    // RFB rectangles produced for one rectangle.
    virtual int32 RectangleCount(const Rect& rect) = 0;
    // Translates rect of the whole frame buffer at source into (right - left) x (bottom - top)
    // packed pixels of the output format at destination.
    virtual void TranslateRect(const uint8* source, void* destination, const Rect& rect) = 0;
    // Writes header and body at destination and returns the bytes written; never more than
    // RequiredBufferSize of the rectangle's size.
    virtual int32 EncodeRect(const uint8* source, uint8* destination, const Rect& rect) = 0;

    // How a rectangle is cut to be encoded a band at a time: each band whole rows of the
    // encoder's tiles, BandTileRows high, and about BandPixels pixels (at least one tile row).
    // By default 16 rows and DefaultBandPixels.
    virtual int32 BandTileRows() const;
    virtual int32 BandPixels() const;
    // True when a rectangle's body is its bands' bodies one after the other, so that it can go
    // out band by band under one header; false by default.
    virtual bool BandsShareHeader() const;
    // The rectangles of one update rearranged as this encoding sends them best; by default
    // left as they are.
    virtual void GroupUpdateRects(RectList* rects) const;

    enum { DefaultBandPixels = 16384 };

    // The server's format and screen size. False while no usable viewer format is known.
    bool SetLocalFormat(const PixelFormat& format, int32 width, int32 height);
    // The viewer's format as it asked for it. False when the pair of formats cannot be
    // translated or a table could not be allocated; the encoder must then not be used.
    bool SetRemoteFormat(const PixelFormat& format);
    // Picks the translator and builds its table for the current pair of formats.
    bool ChooseTranslator();
    // The colours of a colour-map server's pixel values (count of them from index 0, the rest
    // black), used by the next ChooseTranslator for a true-colour viewer. Without it the
    // system palette is read, which a true-colour display forced to 8 bits does not have.
    void SetLocalPalette(const ColourMapEntry* entries, int32 count);
    // Where the source of the next EncodeRect and TranslateRect calls lies: a block whose first
    // pixel is the screen's (left, top), rowBytes apart, holding the rectangles that will be
    // asked for. Until then, and after SetLocalFormat, the source is the whole frame buffer.
    void SetSourceWindow(int32 left, int32 top, int32 rowBytes);

    const PixelFormat& LocalFormat() const { return localFormat; }
    const PixelFormat& RemoteFormat() const { return remoteFormat; }
    // remoteFormat, or Fixed8BitFormat for a colour-map viewer of a true-colour server.
    const PixelFormat& OutputFormat() const { return outputFormat; }
    PixelTranslator Translator() const { return translator; }
    const void* TranslationTable() const { return translationTable; }

protected:
    // The first byte of the screen's pixel (x, y) within the source block.
    const uint8* SourcePixel(const uint8* source, int32 x, int32 y) const
    {
        return source + (y - sourceTop) * sourceRowBytes +
               (x - sourceLeft) * (localFormat.bitsPerPixel / 8);
    }

    PixelTranslator translator;
    void* translationTable;
    PixelFormat localFormat;
    PixelFormat remoteFormat;
    PixelFormat outputFormat;
    int32 localRowBytes;
    int32 sourceLeft;
    int32 sourceTop;
    int32 sourceRowBytes;
    bool localPaletteSet;
    ColourMapEntry localPalette[256];

private:
    Encoder(const Encoder&);
    Encoder& operator=(const Encoder&);
};

// Encoding numbers of RFB SetEncodings.
enum {
    EncodingRaw = 0,
    EncodingRre = 2,
    EncodingCoRre = 4,
    EncodingHextile = 5,
    EncodingZrle = 16
};

// Writes the 12-byte rectangle header (x, y, width, height, encoding type; big-endian).
void WriteRectangleHeader(uint8* destination, const Rect& rect, int32 encodingType);

enum { RectangleHeaderSize = 12 };

#endif
