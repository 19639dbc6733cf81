#include "screen/HextileEncoder.h"

#include "screen/RowMasks.h"

#include <cstring>

namespace {

enum { TileSize = 16 };

template <class Pixel>
inline void PutPixel(uint8* out, Pixel value)
{
    // The value already has the viewer's byte order in memory.
    std::memcpy(out, &value, sizeof(Pixel));
}

// A tile's colours as masks of its rows (bit x of row y for the pixel at x, y).
struct TileMasks {
    // The pixels that are not the background and not yet covered by a subrectangle.
    uint32 remaining[TileSize];
    // The pixels equal to their right neighbour, and to the one below them; every bit set in a
    // tile with one colour besides the background, where all that is not background matches.
    uint32 sameRight[TileSize];
    uint32 sameBelow[TileSize];
};

template <class Pixel>
void FindNeighbours(const Pixel* tile, int32 width, int32 height, bool twoColour,
                    TileMasks* masks)
{
    for (int32 y = 0; y < height; ++y) {
        const Pixel* row = tile + y * width;
        if (twoColour) {
            masks->sameRight[y] = ~0u;
            masks->sameBelow[y] = ~0u;
            continue;
        }
        masks->sameRight[y] = SameMask(row, row + 1, width - 1);
        masks->sameBelow[y] = y + 1 < height ? SameMask(row, row + width, width) : 0;
    }
}

// The length of the run of pixels from x on that are not covered yet and of one colour.
inline int32 RunFrom(uint32 remaining, uint32 sameRight, int32 x)
{
    return LowestBit(~((remaining >> x) & (((sameRight >> x) << 1) | 1u)));
}

// Background: the more frequent of the first two colours met (the second on a tie), counted up
// to the pixel where a third colour shows up. Fills masks with the pixels other than the
// background.
template <class Pixel>
void AnalyseTile(const Pixel* pixels, int32 width, int32 height, Pixel* background,
                 Pixel* foreground, bool* solid, bool* twoColour, TileMasks* masks)
{
    const uint32 all = RowBits(width);
    const Pixel colour1 = pixels[0];
    uint32 first[TileSize];
    int32 y2 = height;
    for (int32 y = 0; y < height; ++y) {
        first[y] = EqualMask(pixels + y * width, width, colour1);
        if (first[y] != all && y2 == height) {
            y2 = y;
        }
    }
    *solid = y2 == height;
    *twoColour = true;
    if (*solid) {
        *background = colour1;
        *foreground = 0;
        return;
    }
    const Pixel colour2 = pixels[y2 * width + LowestBit(~first[y2] & all)];
    uint32 second[TileSize];
    int32 y3 = height;
    uint32 before3 = 0;
    for (int32 y = 0; y < y2; ++y) {
        second[y] = 0;
    }
    for (int32 y = y2; y < height; ++y) {
        second[y] = EqualMask(pixels + y * width, width, colour2);
        const uint32 others = ~(first[y] | second[y]) & all;
        if (others != 0 && y3 == height) {
            y3 = y;
            before3 = (others & (0u - others)) - 1u;
        }
    }
    *twoColour = y3 == height;
    int32 count1 = 0;
    int32 count2 = 0;
    for (int32 y = y2; y < y3; ++y) {
        count1 += BitCount(first[y]);
        count2 += BitCount(second[y]);
    }
    count1 += y2 * width;
    if (y3 < height) {
        count1 += BitCount(first[y3] & before3);
        count2 += BitCount(second[y3] & before3);
    }
    const uint32* backgroundMask = first;
    if (count1 > count2) {
        *background = colour1;
        *foreground = colour2;
    } else {
        *background = colour2;
        *foreground = colour1;
        backgroundMask = second;
    }
    for (int32 y = 0; y < height; ++y) {
        masks->remaining[y] = ~backgroundMask[y] & all;
    }
}

// Greedy cover of the non-background pixels, each subrectangle grown horizontally first or
// vertically first, whichever covers more (vertically on a tie). A subrectangle covers only
// pixels not yet covered. Writes the count byte and the subrectangles; returns their length,
// or 0 when they would exceed limit bytes.
template <class Pixel>
int32 EncodeSubrects(const Pixel* tile, TileMasks* masks, uint8* out, int32 width, int32 height,
                     bool twoColour, int32 limit)
{
    const int32 subrectSize = twoColour ? 2 : static_cast<int32>(sizeof(Pixel)) + 2;
    uint32* remaining = masks->remaining;
    const uint32* sameRight = masks->sameRight;
    const uint32* sameBelow = masks->sameBelow;
    uint8* p = out + 1;
    int32 count = 0;
    for (int32 y = 0; y < height; ++y) {
        while (remaining[y] != 0) {
            const int32 x = LowestBit(remaining[y]);
            const int32 hx = x + RunFrom(remaining[y], sameRight[y], x) - 1;
            // Runs in the rows below are only followed up to hx: the vertical rectangle can
            // never be wider than the first row's run, and the horizontal one needs exactly hx.
            int32 verticalHeight = 0;
            int32 verticalRight = hx;
            int32 horizontalHeight = 0;
            bool horizontalGrowing = true;
            for (int32 j = y;;) {
                const int32 e = x + RunFrom(remaining[j], sameRight[j], x) - 1;
                ++verticalHeight;
                if (e < verticalRight) {
                    verticalRight = e;
                }
                if (horizontalGrowing) {
                    if (e >= hx) {
                        ++horizontalHeight;
                    } else {
                        horizontalGrowing = false;
                    }
                }
                if (j + 1 == height || ((sameBelow[j] & remaining[j + 1]) >> x & 1u) == 0) {
                    break;
                }
                ++j;
            }
            const int32 horizontalWidth = hx - x + 1;
            const int32 verticalWidth = verticalRight - x + 1;
            int32 w = verticalWidth;
            int32 h = verticalHeight;
            if (horizontalWidth * horizontalHeight > verticalWidth * verticalHeight) {
                w = horizontalWidth;
                h = horizontalHeight;
            }

            if ((p - out) + subrectSize > limit) {
                return 0;
            }
            ++count;
            if (!twoColour) {
                PutPixel(p, tile[y * width + x]);
                p += sizeof(Pixel);
            }
            *p++ = static_cast<uint8>((x << 4) | y);
            *p++ = static_cast<uint8>(((w - 1) << 4) | (h - 1));

            const uint32 covered = ~(RowBits(w) << x);
            for (int32 j = y; j < y + h; ++j) {
                remaining[j] &= covered;
            }
        }
    }
    out[0] = static_cast<uint8>(count);
    return static_cast<int32>(p - out);
}

// Every subrectangle is one colour, and a pixel that differs from its left and its upper
// neighbour (or has none) can only be covered by a subrectangle that starts at it: such
// corners, other than the background, are as many subrectangles at least. True when that many
// would already pass limit, so that the greedy search would end in Raw anyway.
inline bool SubrectsCertainlyExceed(const TileMasks& masks, int32 height, int32 subrectSize,
                                    int32 limit)
{
    const int32 allowed = (limit - 1) / subrectSize;
    int32 corners = 0;
    uint32 sameAsAbove = 0;
    for (int32 y = 0; y < height; ++y) {
        const uint32 other = masks.remaining[y];
        corners += BitCount(other & ~((other & masks.sameRight[y]) << 1) & ~sameAsAbove);
        sameAsAbove = masks.sameBelow[y] & other;
    }
    return corners > allowed;
}

template <class Pixel>
int32 EncodeTiles(Encoder* encoder, const uint8* source, uint8* destination, int32 x, int32 y,
                  int32 width, int32 height)
{
    // One row more than a tile, so that comparing a row with the next one (16 pixels at a time)
    // stays inside.
    Pixel tile[TileSize * TileSize + TileSize];
    std::memset(tile, 0, sizeof tile);
    TileMasks masks;
    bool backgroundValid = false;
    bool foregroundValid = false;
    Pixel background = 0;
    Pixel foreground = 0;
    uint8* out = destination;

    for (int32 ty = y; ty < y + height; ty += TileSize) {
        const int32 th = (y + height - ty < TileSize) ? y + height - ty : TileSize;
        for (int32 tx = x; tx < x + width; tx += TileSize) {
            const int32 tw = (x + width - tx < TileSize) ? x + width - tx : TileSize;
            const Rect tileRect = MakeRect(tx, ty, tx + tw, ty + th);
            const int32 rawLength = tw * th * static_cast<int32>(sizeof(Pixel));

            encoder->TranslateRect(source, tile, tileRect);
            uint8* subencoding = out++;
            *subencoding = 0;

            Pixel bg;
            Pixel fg;
            bool solid;
            bool twoColour;
            AnalyseTile(tile, tw, th, &bg, &fg, &solid, &twoColour, &masks);

            if (!backgroundValid || bg != background) {
                *subencoding |= HextileBackgroundSpecified;
                PutPixel(out, bg);
                out += sizeof(Pixel);
                background = bg;
                backgroundValid = true;
            }
            if (solid) {
                continue;
            }
            *subencoding |= HextileAnySubrects;
            if (twoColour) {
                if (!foregroundValid || fg != foreground) {
                    *subencoding |= HextileForegroundSpecified;
                    PutPixel(out, fg);
                    out += sizeof(Pixel);
                    foreground = fg;
                    foregroundValid = true;
                }
            } else {
                *subencoding |= HextileSubrectsColoured;
                foregroundValid = false;
            }

            // The colours already written count against the raw size too, so a tile never
            // takes more than its raw form.
            const int32 limit = rawLength - static_cast<int32>(out - (subencoding + 1));
            const int32 subrectSize = twoColour ? 2 : static_cast<int32>(sizeof(Pixel)) + 2;
            FindNeighbours(tile, tw, th, twoColour, &masks);
            int32 length = 0;
            if (!SubrectsCertainlyExceed(masks, th, subrectSize, limit)) {
                length = EncodeSubrects(tile, &masks, out, tw, th, twoColour, limit);
            }
            if (length != 0) {
                out += length;
                continue;
            }

            backgroundValid = false;
            foregroundValid = false;
            out = subencoding + 1;
            *subencoding = HextileRaw;
            std::memcpy(out, tile, static_cast<size_t>(rawLength));
            out += rawLength;
        }
    }
    return static_cast<int32>(out - destination);
}

}  // namespace

HextileEncoder::HextileEncoder()
{
}

HextileEncoder::~HextileEncoder()
{
}

void HextileEncoder::Init()
{
}

int32 HextileEncoder::RequiredBufferSize(int32 width, int32 height)
{
    const uint32 tiles = (static_cast<uint32>(width) / TileSize + 1) *
                         (static_cast<uint32>(height) / TileSize + 1);
    return static_cast<int32>(static_cast<uint32>(RawEncoder::RequiredBufferSize(width, height)) +
                              tiles);
}

int32 HextileEncoder::EncodeRect(const uint8* source, uint8* destination, const Rect& rect)
{
    const int32 width = rect.right - rect.left;
    const int32 height = rect.bottom - rect.top;
    uint8* body = destination + RectangleHeaderSize;
    int32 length;
    switch (remoteFormat.bitsPerPixel) {
    case 8:
        length = EncodeTiles8(source, body, rect.left, rect.top, width, height);
        break;
    case 16:
        length = EncodeTiles16(source, body, rect.left, rect.top, width, height);
        break;
    case 32:
        length = EncodeTiles32(source, body, rect.left, rect.top, width, height);
        break;
    default:
        return RawEncoder::EncodeRect(source, destination, rect);
    }
    WriteRectangleHeader(destination, rect, EncodingHextile);
    return length + RectangleHeaderSize;
}

int32 HextileEncoder::EncodeTiles8(const uint8* source, uint8* destination, int32 x, int32 y,
                                   int32 width, int32 height)
{
    return EncodeTiles<uint8>(this, source, destination, x, y, width, height);
}

int32 HextileEncoder::EncodeTiles16(const uint8* source, uint8* destination, int32 x, int32 y,
                                    int32 width, int32 height)
{
    return EncodeTiles<uint16>(this, source, destination, x, y, width, height);
}

int32 HextileEncoder::EncodeTiles32(const uint8* source, uint8* destination, int32 x, int32 y,
                                    int32 width, int32 height)
{
    return EncodeTiles<uint32>(this, source, destination, x, y, width, height);
}
