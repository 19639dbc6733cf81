#include "screen/TightEncoder.h"

#include "screen/ZlibStream.h"
#include "screen/ZrleEncoder.h"

#include <cstring>
#include <new>

namespace {

// Stream of each kind of data; the viewer keeps one inflate state per number.
enum { CopyStream = 0, MonoStream = 1, IndexedStream = 2, GradientStream = 3 };

// An 8 KB window and a smaller match table: 96 KB of deflate state a stream where zlib's
// defaults take 256 KB, for 2 per cent more bytes on the desktop (bench/README.md).
enum { TightWindowBits = 13, TightMemLevel = 7 };

// Control byte, filter byte, colour count, 256 colours of at most 4 bytes, compact length, and
// the allowance of a deflate of nothing.
enum { TileOverhead = RectangleHeaderSize + 3 + 256 * 4 + 3 + 40 };

inline int32 Min(int32 a, int32 b)
{
    return a < b ? a : b;
}

inline bool HostBigEndian()
{
    const uint32 one = 1;
    uint8 first;
    std::memcpy(&first, &one, 1);
    return first == 0;
}

inline uint32 AbsDiff(int32 v)
{
    return static_cast<uint32>(v < 0 ? -v : v);
}

// A residual modulo max + 1 as the distance from zero it stands for.
inline uint32 WrappedCost(int32 residual, int32 modulus)
{
    const int32 r = residual < modulus / 2 ? residual : residual - modulus;
    return AbsDiff(r);
}

uint8* PutCompactLength(uint8* out, uint32 length)
{
    *out = static_cast<uint8>(length & 0x7F);
    if (length < 0x80) {
        return out + 1;
    }
    *out++ |= 0x80;
    *out = static_cast<uint8>((length >> 7) & 0x7F);
    if (length < 0x4000) {
        return out + 1;
    }
    *out++ |= 0x80;
    *out++ = static_cast<uint8>(length >> 14);
    return out;
}

}  // namespace

// Gives libjpeg one row at a time as 8-bit R, G, B from the tile's viewer pixels.
class TileRowSource : public JpegCompressor::RowSource {
public:
    TileRowSource(const TightEncoder* encoder, const uint8* pixels, int32 width)
        : encoder(encoder), pixels(pixels), width(width)
    {
    }

    virtual void Row(int32 y, uint8* rgb)
    {
        const PixelFormat& f = encoder->outputFormat;
        const int32 bytes = encoder->pixelBytes;
        const uint8* p = pixels + static_cast<size_t>(y) * width * bytes;
        if (bytes == 4 && !encoder->swapBytes && f.redMax == 255 && f.greenMax == 255 &&
            f.blueMax == 255) {
            // The common 32-bit viewer: each component is one byte of the value.
            const uint32* row = reinterpret_cast<const uint32*>(p);
            for (int32 x = 0; x < width; ++x) {
                const uint32 v = row[x];
                rgb[0] = static_cast<uint8>(v >> f.redShift);
                rgb[1] = static_cast<uint8>(v >> f.greenShift);
                rgb[2] = static_cast<uint8>(v >> f.blueShift);
                rgb += 3;
            }
            return;
        }
        for (int32 x = 0; x < width; ++x) {
            const uint32 v = encoder->ValueAt(p);
            p += bytes;
            rgb[0] = Scale((v >> f.redShift) & f.redMax, f.redMax);
            rgb[1] = Scale((v >> f.greenShift) & f.greenMax, f.greenMax);
            rgb[2] = Scale((v >> f.blueShift) & f.blueMax, f.blueMax);
            rgb += 3;
        }
    }

private:
    static uint8 Scale(uint32 value, uint32 max)
    {
        return static_cast<uint8>(max == 255 || max == 0 ? value : (value * 255 + max / 2) / max);
    }

    const TightEncoder* encoder;
    const uint8* pixels;
    int32 width;
};

TightEncoder::TightEncoder(const TightOptions* options)
    : options(options), threeBytePixels(false), swapBytes(false), pixelBytes(4)
{
    for (int32 i = 0; i < StreamCount; ++i) {
        streams[i] = 0;
        streamReset[i] = false;
    }
}

TightEncoder::~TightEncoder()
{
    for (int32 i = 0; i < StreamCount; ++i) {
        delete streams[i];
    }
}

void TightEncoder::Init()
{
}

int32 TightEncoder::JpegQuality(int32 level)
{
    static const int32 qualities[10] = {15, 25, 35, 45, 55, 65, 75, 82, 90, 95};
    return qualities[level < 0 ? 0 : level > 9 ? 9 : level];
}

// zlib's levels 1 to 3 skip the lazy match search, which costs a quarter more bytes on palette
// indexes for a fifth less time: compress levels 0 and 1 take them, 2 and up the careful ones;
// the default, 5, is zlib 5 as for ZRLE.
int32 TightEncoder::ZlibLevel() const
{
    static const int32 zlibLevels[10] = {1, 3, 4, 5, 5, 5, 6, 7, 8, 9};
    const int32 level = options->compressLevel < 0 ? DefaultCompressLevel : options->compressLevel;
    return zlibLevels[level > 9 ? 9 : level];
}

int32 TightEncoder::TileRows(const Rect& rect)
{
    const int32 width = Min(rect.right - rect.left, MaxTileWidth);
    return width > 0 ? MaxTilePixels / width : 1;
}

int32 TightEncoder::RectangleCount(const Rect& rect)
{
    const int32 width = rect.right - rect.left;
    const int32 height = rect.bottom - rect.top;
    if (width <= 0 || height <= 0) {
        return 0;
    }
    const int32 rows = TileRows(rect);
    return ((width + MaxTileWidth - 1) / MaxTileWidth) * ((height + rows - 1) / rows);
}

int32 TightEncoder::RequiredBufferSize(int32 width, int32 height)
{
    const int32 bytes = remoteFormat.bitsPerPixel >= 8 ? remoteFormat.bitsPerPixel / 8 : 4;
    const uint32 pixels = static_cast<uint32>(width) * static_cast<uint32>(height);
    const int32 tiles = RectangleCount(MakeRect(0, 0, width, height));
    return static_cast<int32>(static_cast<uint32>(tiles) * TileOverhead +
                              ZlibStream::Bound(pixels * static_cast<uint32>(bytes)));
}

int32 TightEncoder::EncodeRect(const uint8* source, uint8* destination, const Rect& rect)
{
    const PixelFormat& f = outputFormat;
    pixelBytes = f.bitsPerPixel / 8;
    swapBytes = pixelBytes > 1 && (f.bigEndian != 0) != HostBigEndian();
    threeBytePixels = f.trueColour && f.bitsPerPixel == 32 && f.depth == 24 && f.redMax == 255 &&
                      f.greenMax == 255 && f.blueMax == 255;
    const int32 rows = TileRows(rect);
    uint8* out = destination;
    for (int32 y = rect.top; y < rect.bottom; y += rows) {
        const int32 bottom = Min(y + rows, rect.bottom);
        for (int32 x = rect.left; x < rect.right; x += MaxTileWidth) {
            out += EncodeTile(source, out, MakeRect(x, y, Min(x + MaxTileWidth, rect.right), bottom));
        }
    }
    return static_cast<int32>(out - destination);
}

int32 TightEncoder::EncodeTile(const uint8* source, uint8* destination, const Rect& tile)
{
    if (pixelBytes == 1) {
        return EncodeTilePixels<uint8>(source, destination, tile);
    }
    if (pixelBytes == 2) {
        return EncodeTilePixels<uint16>(source, destination, tile);
    }
    return EncodeTilePixels<uint32>(source, destination, tile);
}

ZlibStream* TightEncoder::Stream(int32 n)
{
    if (streams[n] == 0) {
        streams[n] = new (std::nothrow) ZlibStream();
        if (streams[n] == 0) {
            return 0;
        }
        streams[n]->UseSyncFlush();
    }
    if (!streams[n]->IsOpen()) {
        if (!streams[n]->Open(ZlibLevel(), TightWindowBits, TightMemLevel)) {
            return 0;
        }
        streamReset[n] = true;
    }
    return streams[n];
}

uint8 TightEncoder::ResetBit(int32 n)
{
    if (!streamReset[n]) {
        return 0;
    }
    streamReset[n] = false;
    return static_cast<uint8>(1 << n);
}

uint8* TightEncoder::PutData(uint8* out, int32 n, const uint8* bytes, uint32 length)
{
    if (length < TightMinToCompress) {
        std::memcpy(out, bytes, length);
        return out + length;
    }
    ZlibStream* stream = streams[n];
    // Compressed behind the longest length field, then moved up to the one it needs.
    uint8* body = out + 3;
    stream->Begin(body, ZlibStream::Bound(length));
    stream->SetLevel(ZlibLevel());
    stream->Write(bytes, length);
    const uint32 compressed = stream->Finish();
    uint8* after = PutCompactLength(out, compressed);
    if (after != body) {
        std::memmove(after, body, compressed);
    }
    return after + compressed;
}

uint32 TightEncoder::ValueAt(const uint8* p) const
{
    if (pixelBytes == 4) {
        uint32 v;
        std::memcpy(&v, p, 4);
        return swapBytes ? (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24) : v;
    }
    if (pixelBytes == 2) {
        uint16 v;
        std::memcpy(&v, p, 2);
        return swapBytes ? static_cast<uint32>(((v >> 8) | (v << 8)) & 0xFFFF) : v;
    }
    return p[0];
}

uint8* TightEncoder::PutTPixel(uint8* out, const uint8* pixel) const
{
    if (!threeBytePixels) {
        std::memcpy(out, pixel, static_cast<size_t>(pixelBytes));
        return out + pixelBytes;
    }
    const uint32 v = ValueAt(pixel);
    const PixelFormat& f = outputFormat;
    out[0] = static_cast<uint8>(v >> f.redShift);
    out[1] = static_cast<uint8>(v >> f.greenShift);
    out[2] = static_cast<uint8>(v >> f.blueShift);
    return out + 3;
}

// The gradient filter's residuals of every colour component (the prediction from the left,
// upper and upper-left neighbours, clamped to the component's range), as pixels of the same
// size. The costs: the residuals' and the left differences' summed distances from zero.
uint32 TightEncoder::PutGradient(const uint8* tilePixels, int32 width, int32 height, uint8* out,
                                 uint64* gradientCost, uint64* copyCost) const
{
    const PixelFormat& f = outputFormat;
    const int32 max[3] = {threeBytePixels ? 255 : f.redMax, threeBytePixels ? 255 : f.greenMax,
                          threeBytePixels ? 255 : f.blueMax};
    const int32 shift[3] = {f.redShift, f.greenShift, f.blueShift};
    int32 above[MaxTileWidth * 3];
    int32 current[MaxTileWidth * 3];
    std::memset(above, 0, sizeof(above));
    uint64 gradient = 0;
    uint64 copy = 0;
    uint8* start = out;
    const bool big = f.bigEndian != 0;
    for (int32 y = 0; y < height; ++y) {
        for (int32 x = 0; x < width; ++x) {
            const uint32 v = ValueAt(tilePixels + (static_cast<size_t>(y) * width + x) * pixelBytes);
            uint32 residual = 0;
            for (int32 c = 0; c < 3; ++c) {
                const int32 value = static_cast<int32>((v >> shift[c]) & static_cast<uint32>(max[c]));
                current[x * 3 + c] = value;
                const int32 left = x > 0 ? current[(x - 1) * 3 + c] : 0;
                const int32 up = above[x * 3 + c];
                const int32 upLeft = x > 0 ? above[(x - 1) * 3 + c] : 0;
                int32 predicted = left + up - upLeft;
                predicted = predicted < 0 ? 0 : predicted > max[c] ? max[c] : predicted;
                const int32 modulus = max[c] + 1;
                const int32 r = ((value - predicted) % modulus + modulus) % modulus;
                gradient += WrappedCost(r, modulus);
                copy += AbsDiff(value - left);
                if (threeBytePixels) {
                    *out++ = static_cast<uint8>(r);
                } else {
                    residual |= static_cast<uint32>(r) << shift[c];
                }
            }
            if (!threeBytePixels) {
                for (int32 i = 0; i < pixelBytes; ++i) {
                    const int32 byte = big ? pixelBytes - 1 - i : i;
                    *out++ = static_cast<uint8>(residual >> (8 * byte));
                }
            }
        }
        std::memcpy(above, current, sizeof(int32) * 3 * static_cast<size_t>(width));
    }
    *gradientCost = gradient;
    *copyCost = copy;
    return static_cast<uint32>(out - start);
}

template <class Pixel>
int32 TightEncoder::EncodeTilePixels(const uint8* source, uint8* destination, const Rect& tile)
{
    const int32 width = tile.right - tile.left;
    const int32 height = tile.bottom - tile.top;
    const int32 count = width * height;
    Pixel* pixel = reinterpret_cast<Pixel*>(pixels);
    TranslateRect(source, pixel, tile);

    const bool trueColour = outputFormat.trueColour != 0;
    const bool jpegAllowed = options->qualityLevel >= 0 && trueColour && pixelBytes >= 2;
    // Colours are only counted past the palette when JPEG is a choice. At 32 bits drawn
    // screens (anti-aliased text, shaded frames, a wallpaper) have at most a quarter of a
    // small tile's pixels distinct and a few hundred colours in a large one, where a
    // photograph has more than that and thousands; at 16 bits a photograph's tile has a few
    // hundred colours and a drawn screen's under a hundred.
    const int32 photoColours = pixelBytes == 4 && count / 4 > TightPalette::MaxColours
                                   ? count / 4
                                   : TightPalette::MaxColours + 1;
    palette.Clear(jpegAllowed ? photoColours : TightPalette::MaxColours + 1);
    Pixel last = pixel[0];
    int32 index = palette.Insert(last);
    bool paletteFull = false;
    indexes[0] = static_cast<uint8>(index);
    for (int32 i = 1; i < count; ++i) {
        if (pixel[i] != last) {
            last = pixel[i];
            index = palette.Insert(last);
            if (index < 0) {
                paletteFull = true;
                if (palette.LimitReached()) {
                    break;
                }
            }
        }
        indexes[i] = static_cast<uint8>(index);
    }
    const int32 colours = palette.Count();
    const int32 tpixel = threeBytePixels ? 3 : pixelBytes;
    const uint32 copyBytes = static_cast<uint32>(count * tpixel);

    uint8* out = destination + RectangleHeaderSize;
    WriteRectangleHeader(destination, tile, EncodingTight);

    if (colours == 1) {
        *out++ = TightFill;
        out = PutTPixel(out, reinterpret_cast<const uint8*>(pixel));
        return static_cast<int32>(out - destination);
    }

    const bool indexedFits = !paletteFull && pixelBytes > 1 &&
                             static_cast<uint32>(colours * tpixel + count) < copyBytes;
    if (colours == 2 || indexedFits) {
        const int32 n = colours == 2 ? MonoStream : IndexedStream;
        if (Stream(n) != 0) {
            *out++ = static_cast<uint8>(TightExplicitFilter | (n << 4) | ResetBit(n));
            *out++ = TightFilterPalette;
            *out++ = static_cast<uint8>(colours - 1);
            for (int32 i = 0; i < colours; ++i) {
                const Pixel colour = static_cast<Pixel>(palette.Colour(i));
                out = PutTPixel(out, reinterpret_cast<const uint8*>(&colour));
            }
            uint32 length = static_cast<uint32>(count);
            const uint8* bytes = indexes;
            if (colours == 2) {
                // One bit a pixel, rows from a byte boundary, the first pixel in the high bit.
                uint8* bits = data;
                for (int32 y = 0; y < height; ++y) {
                    const uint8* row = indexes + y * width;
                    for (int32 x = 0; x < width; x += 8) {
                        uint32 byte = 0;
                        const int32 end = Min(x + 8, width);
                        for (int32 i = x; i < end; ++i) {
                            byte |= static_cast<uint32>(row[i]) << (7 - (i - x));
                        }
                        *bits++ = static_cast<uint8>(byte);
                    }
                }
                bytes = data;
                length = static_cast<uint32>(bits - data);
            }
            out = PutData(out, n, bytes, length);
            return static_cast<int32>(out - destination);
        }
    }

    if (jpegAllowed && palette.LimitReached()) {
        TileRowSource rows(this, reinterpret_cast<const uint8*>(pixels), width);
        const int32 level = options->qualityLevel;
        // Behind the longest length field, moved up as for deflate data.
        uint8* body = out + 4;
        const uint32 size = jpeg.Compress(&rows, width, height, JpegQuality(level), level >= 8,
                                          body, copyBytes);
        if (size != 0) {
            *out++ = TightJpeg;
            uint8* after = PutCompactLength(out, size);
            std::memmove(after, body, size);
            return static_cast<int32>(after + size - destination);
        }
    }

    if (trueColour && pixelBytes >= 2 && options->qualityLevel < 0 && Stream(GradientStream) != 0) {
        uint64 gradientCost = 0;
        uint64 copyCost = 0;
        const uint32 length = PutGradient(reinterpret_cast<const uint8*>(pixels), width, height,
                                          data, &gradientCost, &copyCost);
        if (gradientCost < copyCost / 2) {
            *out++ = static_cast<uint8>(TightExplicitFilter | (GradientStream << 4) |
                                        ResetBit(GradientStream));
            *out++ = TightFilterGradient;
            out = PutData(out, GradientStream, data, length);
            return static_cast<int32>(out - destination);
        }
    }

    if (Stream(CopyStream) == 0) {
        return RawEncoder::EncodeRect(source, destination, tile);
    }
    *out++ = static_cast<uint8>((CopyStream << 4) | ResetBit(CopyStream));
    const uint8* bytes = reinterpret_cast<const uint8*>(pixels);
    if (threeBytePixels) {
        uint8* p = data;
        for (int32 i = 0; i < count; ++i) {
            p = PutTPixel(p, reinterpret_cast<const uint8*>(pixel + i));
        }
        bytes = data;
    }
    out = PutData(out, CopyStream, bytes, copyBytes);
    return static_cast<int32>(out - destination);
}

int32 TightEncoder::BandTileRows() const
{
    return MaxTilePixels / MaxTileWidth;
}

int32 TightEncoder::BandPixels() const
{
    return ZrleEncoder::WideBandPixels;
}

bool TightEncoder::BandsShareHeader() const
{
    return false;
}

void TightEncoder::GroupUpdateRects(RectList* rects) const
{
    ZrleEncoder::GroupRects(rects);
    ZrleEncoder::CoverMostlyChanged(rects);
}
