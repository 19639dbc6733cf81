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

// Colours tried for the background of a tile of more than two colours, beyond its first two.
const int32 FurtherBackgroundCandidates = 4;

// A tile's colours as masks of its rows (bit x of row y for the pixel at x, y).
struct TileMasks {
    // The pixels that are not the background.
    uint32 foreground[TileSize];
    // The pixels of the colours counted for the background so far.
    uint32 counted[TileSize];
    // How many pixels the background has.
    int32 backgroundCount;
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

// The length of the run from x on of pixels of x's colour, within allowed.
inline int32 RunFrom(uint32 allowed, uint32 sameRight, int32 x)
{
    return LowestBit(~((allowed >> x) & (((sameRight >> x) << 1) | 1u)));
}

// Counts the pixels of each row equal to colour into mask and returns their number.
template <class Pixel>
int32 CountColour(const Pixel* pixels, int32 width, int32 height, Pixel colour, uint32* mask)
{
    int32 count = 0;
    for (int32 y = 0; y < height; ++y) {
        mask[y] = EqualMask(pixels + y * width, width, colour);
        count += BitCount(mask[y]);
    }
    return count;
}

// Background: the more frequent of the first two colours met (the second on a tie). Fills
// masks with the pixels other than the background.
template <class Pixel>
void AnalyseTile(const Pixel* pixels, int32 width, int32 height, Pixel* background,
                 Pixel* foreground, bool* solid, bool* twoColour, TileMasks* masks)
{
    const uint32 all = RowBits(width);
    const Pixel colour1 = pixels[0];
    uint32 first[TileSize];
    const int32 count1 = CountColour(pixels, width, height, colour1, first);
    *solid = count1 == width * height;
    *twoColour = true;
    *foreground = 0;
    *background = colour1;
    if (*solid) {
        return;
    }
    int32 y2 = 0;
    while (first[y2] == all) {
        ++y2;
    }
    const Pixel colour2 = pixels[y2 * width + LowestBit(~first[y2] & all)];
    uint32* second = masks->foreground;
    const int32 count2 = CountColour(pixels, width, height, colour2, second);
    *twoColour = count1 + count2 == width * height;
    masks->backgroundCount = count2;
    if (count1 > count2) {
        *foreground = colour2;
        masks->backgroundCount = count1;
    } else {
        *background = colour2;
        *foreground = colour1;
    }
    for (int32 y = 0; y < height; ++y) {
        masks->counted[y] = first[y] | second[y];
        masks->foreground[y] = ~(count1 > count2 ? first[y] : second[y]) & all;
    }
}

// For a tile of more than two colours: a few more of the colours met, in order, replace the
// background where they are more frequent.
template <class Pixel>
void ChooseBackground(const Pixel* pixels, int32 width, int32 height, Pixel* background,
                      TileMasks* masks)
{
    const uint32 all = RowBits(width);
    uint32 candidate[TileSize];
    int32 y = 0;
    for (int32 tries = 0; tries < FurtherBackgroundCandidates; ++tries) {
        while (y < height && masks->counted[y] == all) {
            ++y;
        }
        if (y == height) {
            return;
        }
        const Pixel colour = pixels[y * width + LowestBit(~masks->counted[y] & all)];
        const int32 count = CountColour(pixels, width, height, colour, candidate);
        for (int32 k = y; k < height; ++k) {
            masks->counted[k] |= candidate[k];
        }
        if (count > masks->backgroundCount) {
            masks->backgroundCount = count;
            *background = colour;
            for (int32 k = 0; k < height; ++k) {
                masks->foreground[k] = ~candidate[k] & all;
            }
        }
    }
}

// Greedy cover of the non-background pixels in rows from the top, pixels from the left: each
// subrectangle starts at the first pixel not yet covered and takes, of the rectangles of its
// colour that start there, the one of most pixels (the taller on a tie). It may cover pixels
// of its colour that an earlier one covered: they are painted the same again. Writes the count
// byte and the subrectangles; returns their length, or 0 when they would exceed limit bytes.
template <class Pixel>
int32 EncodeSubrects(const Pixel* tile, const TileMasks& masks, uint8* out, int32 width,
                     int32 height, bool twoColour, int32 limit)
{
    const int32 subrectSize = twoColour ? 2 : static_cast<int32>(sizeof(Pixel)) + 2;
    const uint32* foreground = masks.foreground;
    const uint32* sameRight = masks.sameRight;
    const uint32* sameBelow = masks.sameBelow;
    uint32 remaining[TileSize];
    for (int32 y = 0; y < height; ++y) {
        remaining[y] = foreground[y];
    }
    uint8* p = out + 1;
    int32 count = 0;
    for (int32 y = 0; y < height; ++y) {
        while (remaining[y] != 0) {
            const int32 x = LowestBit(remaining[y]);
            int32 right = width;
            int32 most = 0;
            int32 w = 1;
            int32 h = 1;
            for (int32 j = y;;) {
                const int32 e = x + RunFrom(foreground[j], sameRight[j], x);
                if (e < right) {
                    right = e;
                }
                const int32 pixels = (right - x) * (j - y + 1);
                if (pixels >= most) {
                    most = pixels;
                    w = right - x;
                    h = j - y + 1;
                }
                if (j + 1 == height || ((sameBelow[j] & foreground[j + 1]) >> x & 1u) == 0) {
                    break;
                }
                ++j;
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
        const uint32 other = masks.foreground[y];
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
            if (!solid) {
                FindNeighbours(tile, tw, th, twoColour, &masks);
            }
            // A tile of many colours that would go raw over its first background most likely
            // would over any: it is not searched for a better one.
            const int32 colouredSize = static_cast<int32>(sizeof(Pixel)) + 2;
            if (!solid && !twoColour) {
                if (SubrectsCertainlyExceed(masks, th, colouredSize, rawLength)) {
                    backgroundValid = false;
                    foregroundValid = false;
                    *subencoding = HextileRaw;
                    std::memcpy(out, tile, static_cast<size_t>(rawLength));
                    out += rawLength;
                    continue;
                }
                ChooseBackground(tile, tw, th, &bg, &masks);
            }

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
            const int32 subrectSize = twoColour ? 2 : colouredSize;
            int32 length = 0;
            if (!SubrectsCertainlyExceed(masks, th, subrectSize, limit)) {
                length = EncodeSubrects(tile, masks, out, tw, th, twoColour, limit);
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
