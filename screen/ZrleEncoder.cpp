#include "screen/ZrleEncoder.h"

#include "geometry/RectList.h"
#include "screen/ZlibStream.h"

#include <cstring>
#include <new>

namespace {

enum { HeaderAndLength = RectangleHeaderSize + 4 };

// Bytes of a run length: one more than the sum of bytes, every byte but the last 255.
inline uint32 LengthBytes(uint32 run)
{
    return (run - 1) / 255 + 1;
}

inline uint8* PutLength(uint8* out, uint32 run)
{
    uint32 rest = run - 1;
    while (rest >= 255) {
        *out++ = 255;
        rest -= 255;
    }
    *out++ = static_cast<uint8>(rest);
    return out;
}

// Up to 127 colours in the order they are met, found again through a small open-addressed
// table. Only the slots a tile used are cleared for the next.
template <class Pixel>
class TilePalette {
public:
    enum { Slots = 256 };

    TilePalette() : size(0)
    {
        for (int32 i = 0; i < Slots; ++i) {
            slots[i] = -1;
        }
    }

    void Clear()
    {
        for (int32 i = 0; i < size; ++i) {
            slots[usedSlots[i]] = -1;
        }
        size = 0;
    }

    // The colour's index, inserting it when new; -1 when the palette is full.
    int32 Insert(Pixel colour)
    {
        uint32 slot = Hash(colour);
        while (slots[slot] >= 0) {
            if (colours[slots[slot]] == colour) {
                return slots[slot];
            }
            slot = (slot + 1) & (Slots - 1);
        }
        if (size == ZrleMaxPalette) {
            return -1;
        }
        colours[size] = colour;
        slots[slot] = static_cast<int16>(size);
        usedSlots[size] = static_cast<uint8>(slot);
        return size++;
    }

    // Only for colours that are in it.
    int32 Find(Pixel colour) const
    {
        uint32 slot = Hash(colour);
        while (colours[slots[slot]] != colour) {
            slot = (slot + 1) & (Slots - 1);
        }
        return slots[slot];
    }

    Pixel colours[ZrleMaxPalette];
    int32 size;

private:
    static uint32 Hash(Pixel colour)
    {
        return (static_cast<uint32>(colour) * 2654435761u) >> 24;
    }

    int16 slots[Slots];
    uint8 usedSlots[ZrleMaxPalette];
};

// The value already has the viewer's byte order in memory; a compact pixel is three of its
// four bytes, from offset 0 or 1.
template <class Pixel>
inline uint8* PutPixel(uint8* out, Pixel value, int32 bytes, int32 offset)
{
    if (sizeof(Pixel) != 4 || bytes == 4) {
        std::memcpy(out, &value, sizeof(Pixel));
        return out + sizeof(Pixel);
    }
    uint32 whole = 0;
    std::memcpy(&whole, &value, sizeof(Pixel));
    const uint8* p = reinterpret_cast<const uint8*>(&whole) + (offset & 1);
    out[0] = p[0];
    out[1] = p[1];
    out[2] = p[2];
    return out + 3;
}

template <class Pixel>
inline uint8* PutPalette(uint8* out, const TilePalette<Pixel>& palette, int32 bytes,
                         int32 offset)
{
    for (int32 i = 0; i < palette.size; ++i) {
        out = PutPixel(out, palette.colours[i], bytes, offset);
    }
    return out;
}

// A tile's runs in raster order over the whole tile (a run may wrap from one row into the
// next), with their palette indexes while the palette has room.
template <class Pixel>
struct TileRuns {
    uint32 count;
    uint32 lengthBytes;  // what plain RLE spends on run lengths
    uint32 singles;      // runs of one pixel, which palette RLE sends without a length
    bool paletteFull;
    Pixel colours[ZrleEncoder::TilePixels];
    uint16 lengths[ZrleEncoder::TilePixels];
    uint8 indexes[ZrleEncoder::TilePixels];
};

// Finds the runs and the palette in one pass; the palette is only consulted where a run
// starts. Stops early, with the palette full, once plain RLE can no longer beat raw: the tile
// then goes raw and the runs are not needed. pixels has room for one more than count, where
// a value unlike the last pixel ends every run search.
template <class Pixel>
void AnalyseTile(Pixel* pixels, int32 count, uint32 rawSize, uint32 bytes,
                 TilePalette<Pixel>* palette, TileRuns<Pixel>* runs)
{
    palette->Clear();
    runs->count = 0;
    runs->lengthBytes = 0;
    runs->singles = 0;
    runs->paletteFull = false;
    pixels[count] = static_cast<Pixel>(pixels[count - 1] ^ 1);
    int32 i = 0;
    while (i < count) {
        const Pixel colour = pixels[i];
        int32 j = i + 1;
        while (pixels[j] == colour) {
            ++j;
        }
        const uint32 run = static_cast<uint32>(j - i);
        const uint32 n = runs->count++;
        runs->colours[n] = colour;
        runs->lengths[n] = static_cast<uint16>(run);
        runs->lengthBytes += LengthBytes(run);
        runs->singles += run == 1 ? 1 : 0;
        if (!runs->paletteFull) {
            const int32 index = palette->Insert(colour);
            if (index < 0) {
                runs->paletteFull = true;
            }
            runs->indexes[n] = static_cast<uint8>(index);
        } else if (runs->count * bytes + runs->lengthBytes >= rawSize) {
            return;
        }
        i = j;
    }
}

inline int32 PackedBits(int32 colours)
{
    return colours <= 2 ? 1 : colours <= 4 ? 2 : 4;
}

// Palette indexes of bits each, rows starting on a byte boundary, the first pixel in the
// high bits. Where a run covers whole bytes of a row they are written at once.
template <class Pixel>
uint8* PutPacked(uint8* out, const TileRuns<Pixel>& runs, int32 width, int32 bits)
{
    const int32 perByte = 8 / bits;
    const uint32 repeat = bits == 1 ? 0xFF : bits == 2 ? 0x55 : 0x11;
    uint32 byte = 0;
    int32 filled = 0;
    int32 x = 0;
    for (uint32 r = 0; r < runs.count; ++r) {
        const uint32 index = runs.indexes[r];
        int32 left = runs.lengths[r];
        while (left != 0) {
            if (filled == 0 && left >= perByte && width - x >= perByte) {
                const int32 whole = (left < width - x ? left : width - x) / perByte;
                std::memset(out, static_cast<int>(index * repeat), static_cast<size_t>(whole));
                out += whole;
                x += whole * perByte;
                left -= whole * perByte;
                if (x == width) {
                    x = 0;
                }
                continue;
            }
            byte = (byte << bits) | index;
            filled += bits;
            --left;
            if (++x == width) {
                *out++ = static_cast<uint8>(byte << (8 - filled));
                byte = 0;
                filled = 0;
                x = 0;
            } else if (filled == 8) {
                *out++ = static_cast<uint8>(byte);
                byte = 0;
                filled = 0;
            }
        }
    }
    return out;
}

template <class Pixel>
uint8* PutPlainRuns(uint8* out, const TileRuns<Pixel>& runs, int32 bytes, int32 offset)
{
    for (uint32 r = 0; r < runs.count; ++r) {
        out = PutPixel(out, runs.colours[r], bytes, offset);
        out = PutLength(out, runs.lengths[r]);
    }
    return out;
}

template <class Pixel>
uint8* PutPaletteRuns(uint8* out, const TileRuns<Pixel>& runs)
{
    for (uint32 r = 0; r < runs.count; ++r) {
        if (runs.lengths[r] == 1) {
            *out++ = runs.indexes[r];
        } else {
            *out++ = static_cast<uint8>(runs.indexes[r] | 128);
            out = PutLength(out, runs.lengths[r]);
        }
    }
    return out;
}

template <class Pixel>
struct TileWork {
    TilePalette<Pixel> palette;
    TileRuns<Pixel> runs;
};

// Returns the compressed length; mostlyRaw: whether raw tiles made up most of the tile data.
template <class Pixel>
uint32 EncodeTiles(ZrleEncoder* encoder, ZlibStream* stream, const uint8* source,
                   const Rect& rect, Pixel* tile, uint8* data, TileWork<Pixel>* work,
                   int32 bytes, int32 offset, bool* mostlyRaw)
{
    uint32 rawBytes = 0;
    uint32 allBytes = 0;
    TilePalette<Pixel>& palette = work->palette;
    TileRuns<Pixel>& runs = work->runs;
    const uint32 b = static_cast<uint32>(bytes);
    for (int32 ty = rect.top; ty < rect.bottom; ty += ZrleEncoder::TileSize) {
        const int32 th = rect.bottom - ty < ZrleEncoder::TileSize ? rect.bottom - ty
                                                                   : ZrleEncoder::TileSize;
        for (int32 tx = rect.left; tx < rect.right; tx += ZrleEncoder::TileSize) {
            const int32 tw = rect.right - tx < ZrleEncoder::TileSize ? rect.right - tx
                                                                      : ZrleEncoder::TileSize;
            encoder->TranslateTile(source, tile, MakeRect(tx, ty, tx + tw, ty + th));
            const int32 count = tw * th;
            const uint32 rawSize = static_cast<uint32>(count) * b;
            AnalyseTile(tile, count, rawSize, b, &palette, &runs);

            uint8* out = data + 1;
            const uint32 n = static_cast<uint32>(palette.size);
            if (!runs.paletteFull && n == 1) {
                data[0] = ZrleSolid;
                out = PutPixel(out, tile[0], bytes, offset);
                stream->Write(data, static_cast<uint32>(out - data));
                allBytes += static_cast<uint32>(out - data);
                continue;
            }
            // The cheapest by uncompressed size; on a tie the earlier in this order.
            uint32 best = rawSize;
            int32 choice = ZrleRaw;
            const uint32 plainRle = runs.count * b + runs.lengthBytes;
            if (!runs.paletteFull) {
                if (n <= ZrleMaxPackedPalette) {
                    const uint32 rowBytes = (static_cast<uint32>(tw * PackedBits(palette.size)) + 7) / 8;
                    const uint32 packed = n * b + rowBytes * static_cast<uint32>(th);
                    if (packed <= best) {
                        best = packed;
                        choice = palette.size;
                    }
                }
                const uint32 paletteRle = n * b + runs.count + runs.lengthBytes - runs.singles;
                if (paletteRle < best) {
                    best = paletteRle;
                    choice = ZrlePaletteRleBase + palette.size;
                }
            }
            if (plainRle < best) {
                choice = ZrlePlainRle;
            }

            data[0] = static_cast<uint8>(choice);
            if (choice == ZrleRaw) {
                rawBytes += rawSize;
                allBytes += rawSize;
                if (bytes == static_cast<int32>(sizeof(Pixel))) {
                    stream->Write(data, 1);
                    stream->Write(reinterpret_cast<const uint8*>(tile), rawSize);
                    continue;
                }
                for (int32 i = 0; i < count; ++i) {
                    out = PutPixel(out, tile[i], bytes, offset);
                }
            } else if (choice == ZrlePlainRle) {
                out = PutPlainRuns(out, runs, bytes, offset);
            } else {
                out = PutPalette(out, palette, bytes, offset);
                out = choice > ZrlePaletteRleBase
                          ? PutPaletteRuns(out, runs)
                          : PutPacked(out, runs, tw, PackedBits(palette.size));
            }
            if (choice != ZrleRaw) {
                allBytes += static_cast<uint32>(out - data);
            }
            stream->Write(data, static_cast<uint32>(out - data));
        }
    }
    *mostlyRaw = rawBytes > allBytes / 2;
    return stream->Finish();
}

inline void PutBig32(uint8* p, uint32 v)
{
    p[0] = static_cast<uint8>(v >> 24);
    p[1] = static_cast<uint8>(v >> 16);
    p[2] = static_cast<uint8>(v >> 8);
    p[3] = static_cast<uint8>(v);
}

// The bits of one colour component within a 32-bit pixel; components shifted beyond 31 have
// none there.
inline uint64 ComponentBits(uint16 max, uint8 shift)
{
    if (shift < 32) {
        return static_cast<uint64>(max) << shift;
    }
    return max != 0 ? static_cast<uint64>(1) << 40 : 0;
}

// Whether the colour bits of a 32-bit format fit in its three low or three high bytes.
void ThreeByteFit(const PixelFormat& f, bool* low, bool* high)
{
    const uint64 bits = ComponentBits(f.redMax, f.redShift) |
                        ComponentBits(f.greenMax, f.greenShift) |
                        ComponentBits(f.blueMax, f.blueShift);
    *low = bits <= 0xFFFFFFu;
    *high = bits <= 0xFFFFFFFFu && (bits & 0xFF) == 0;
}

// Whether a 32-bit pixel of the server's format becomes the viewer's by clearing the bits
// that carry no colour: same component layout and byte order, both in the host's order.
bool SameLayout32(const PixelFormat& local, const PixelFormat& output)
{
    const uint32 one = 1;
    uint8 first;
    std::memcpy(&first, &one, 1);
    const bool hostLittleEndian = first == 1;
    return local.bitsPerPixel == 32 && output.bitsPerPixel == 32 && local.trueColour &&
           output.trueColour && local.bigEndian == output.bigEndian &&
           (local.bigEndian == 0) == hostLittleEndian && local.redMax == output.redMax &&
           local.greenMax == output.greenMax && local.blueMax == output.blueMax &&
           local.redShift == output.redShift && local.greenShift == output.greenShift &&
           local.blueShift == output.blueShift;
}

uint32 ColourMask(const PixelFormat& f)
{
    return static_cast<uint32>(ComponentBits(f.redMax, f.redShift) |
                               ComponentBits(f.greenMax, f.greenShift) |
                               ComponentBits(f.blueMax, f.blueShift));
}

}  // namespace

ZrleEncoder::ZrleEncoder(ZlibStream* stream)
    : stream(stream), work(0), workBits(0), maskedCopy(false), colourMask(0),
      nextLevel(ZrleCompressionLevel)
{
    std::memset(&tile, 0, sizeof(tile));
}

ZrleEncoder::~ZrleEncoder()
{
    FreeWork();
}

void ZrleEncoder::FreeWork()
{
    if (workBits == 8) {
        delete static_cast<TileWork<uint8>*>(work);
    } else if (workBits == 16) {
        delete static_cast<TileWork<uint16>*>(work);
    } else if (workBits == 32) {
        delete static_cast<TileWork<uint32>*>(work);
    }
    work = 0;
    workBits = 0;
}

bool ZrleEncoder::PrepareWork(int32 bits)
{
    if (workBits == bits) {
        return true;
    }
    FreeWork();
    if (bits == 8) {
        work = new (std::nothrow) TileWork<uint8>();
    } else if (bits == 16) {
        work = new (std::nothrow) TileWork<uint16>();
    } else if (bits == 32) {
        work = new (std::nothrow) TileWork<uint32>();
    }
    if (work != 0) {
        workBits = bits;
    }
    return work != 0;
}

void ZrleEncoder::Init()
{
}

int32 ZrleEncoder::RequiredBufferSize(int32 width, int32 height)
{
    const uint64 w = static_cast<uint32>(width);
    const uint64 h = static_cast<uint32>(height);
    const uint64 tiles = ((w + TileSize - 1) / TileSize) * ((h + TileSize - 1) / TileSize);
    const uint64 data = tiles + w * h * (remoteFormat.bitsPerPixel / 8);
    return static_cast<int32>(HeaderAndLength + ZlibStream::Bound(static_cast<uint32>(data)));
}

int32 ZrleEncoder::CompactPixelBytes() const
{
    const PixelFormat& f = outputFormat;
    // Whatever the depth says: viewers take three bytes whenever the colour bits fit, also
    // for the depth 32 that many of them ask of a 32-bit server.
    if (!f.trueColour || f.bitsPerPixel != 32) {
        return f.bitsPerPixel / 8;
    }
    bool low;
    bool high;
    ThreeByteFit(f, &low, &high);
    return low || high ? 3 : 4;
}

int32 ZrleEncoder::CompactPixelOffset() const
{
    if (CompactPixelBytes() != 3) {
        return 0;
    }
    bool low;
    bool high;
    ThreeByteFit(outputFormat, &low, &high);
    // The three low-order bytes come first in a little-endian pixel, last in a big-endian one;
    // when both would do, the low ones are sent.
    return low == (outputFormat.bigEndian != 0) ? 1 : 0;
}

void ZrleEncoder::TranslateTile(const uint8* source, void* destination, const Rect& rect)
{
    if (!maskedCopy) {
        TranslateRect(source, destination, rect);
        return;
    }
    const int32 width = rect.right - rect.left;
    const uint8* row = SourcePixel(source, rect.left, rect.top);
    uint32* out = static_cast<uint32*>(destination);
    const uint32 mask = colourMask;
    for (int32 y = rect.top; y < rect.bottom; ++y) {
        std::memcpy(out, row, static_cast<size_t>(width) * 4);
        int32 x = 0;
        for (; x + 4 <= width; x += 4) {
            out[x] &= mask;
            out[x + 1] &= mask;
            out[x + 2] &= mask;
            out[x + 3] &= mask;
        }
        for (; x < width; ++x) {
            out[x] &= mask;
        }
        out += width;
        row += sourceRowBytes;
    }
}

int32 ZrleEncoder::EncodeRect(const uint8* source, uint8* destination, const Rect& rect)
{
    const int32 width = rect.right - rect.left;
    const int32 height = rect.bottom - rect.top;
    const int32 bits = outputFormat.bitsPerPixel;
    if (stream == 0 || !stream->IsOpen() || !PrepareWork(bits)) {
        return RawEncoder::EncodeRect(source, destination, rect);
    }
    // The channel tables give the same result at many times the cost.
    maskedCopy = translator != 0 && SameLayout32(localFormat, outputFormat);
    colourMask = ColourMask(outputFormat);

    WriteRectangleHeader(destination, rect, EncodingZrle);
    const uint32 capacity =
        static_cast<uint32>(RequiredBufferSize(width, height)) - HeaderAndLength;
    stream->Begin(destination + HeaderAndLength, capacity);
    stream->SetLevel(nextLevel);
    const int32 bytes = CompactPixelBytes();
    const int32 offset = CompactPixelOffset();
    uint32 length;
    bool mostlyRaw = false;
    if (bits == 8) {
        length = EncodeTiles(this, stream, source, rect, tile.pixels8, tileData,
                             static_cast<TileWork<uint8>*>(work), bytes, offset, &mostlyRaw);
    } else if (bits == 16) {
        length = EncodeTiles(this, stream, source, rect, tile.pixels16, tileData,
                             static_cast<TileWork<uint16>*>(work), bytes, offset, &mostlyRaw);
    } else {
        length = EncodeTiles(this, stream, source, rect, tile.pixels32, tileData,
                             static_cast<TileWork<uint32>*>(work), bytes, offset, &mostlyRaw);
    }
    nextLevel = mostlyRaw ? ZrleRawTilesLevel : ZrleCompressionLevel;
    PutBig32(destination + RectangleHeaderSize, length);
    return static_cast<int32>(HeaderAndLength + length);
}

namespace {

enum { MaxGroupedRects = 32, GroupSlackPixels = 4 * ZrleEncoder::TilePixels };

int64 Area(const Rect& r)
{
    return static_cast<int64>(r.right - r.left) * (r.bottom - r.top);
}

}  // namespace

void ZrleEncoder::GroupRects(RectList* rects)
{
    const int32 given = rects->Count();
    if (given < 2 || given > MaxGroupedRects) {
        return;
    }
    Rect boxes[MaxGroupedRects];
    int32 n = 0;
    Rect rect;
    for (bool more = rects->First(&rect); more && n < MaxGroupedRects; more = rects->Next(&rect)) {
        boxes[n++] = rect;
    }
    bool joined = true;
    while (joined) {
        joined = false;
        for (int32 i = 0; i < n && !joined; ++i) {
            for (int32 j = i + 1; j < n && !joined; ++j) {
                Rect box;
                Rect common;
                UnionRect(&box, boxes[i], boxes[j]);
                const bool overlap = IntersectRect(&common, boxes[i], boxes[j]);
                if (overlap || Area(box) - Area(boxes[i]) - Area(boxes[j]) <= GroupSlackPixels) {
                    boxes[i] = box;
                    boxes[j] = boxes[--n];
                    joined = true;
                }
            }
        }
    }
    if (n == given) {
        return;
    }
    rects->Clear();
    // Read back last to first, as they came.
    for (int32 i = n - 1; i >= 0; --i) {
        rects->Add(boxes[i]);
    }
}

void ZrleEncoder::CoverMostlyChanged(RectList* rects)
{
    if (rects->Count() < 2) {
        return;
    }
    Rect box;
    Rect rect;
    int64 covered = 0;
    bool more = rects->First(&box);
    covered += Area(box);
    for (more = rects->Next(&rect); more; more = rects->Next(&rect)) {
        UnionRect(&box, box, rect);
        covered += Area(rect);
    }
    if (covered * 2 < Area(box)) {
        return;
    }
    rects->Clear();
    rects->Add(box);
}

int32 ZrleEncoder::BandTileRows() const
{
    return TileSize;
}

int32 ZrleEncoder::BandPixels() const
{
    return WideBandPixels;
}

bool ZrleEncoder::BandsShareHeader() const
{
    return false;
}

void ZrleEncoder::GroupUpdateRects(RectList* rects) const
{
    GroupRects(rects);
    CoverMostlyChanged(rects);
}
