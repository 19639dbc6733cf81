#include "screen/Encoder.h"

#include "geometry/RectList.h"
#include "screen/Fixed8BitFormat.h"
#include "screen/TableBuilders.h"

#include <cstring>

namespace {

inline bool Translatable(int bitsPerPixel)
{
    return bitsPerPixel == 8 || bitsPerPixel == 16 || bitsPerPixel == 32;
}

// Same layout in every respect; at 8 bits the byte order does not matter.
bool CopyableFormats(const PixelFormat& out, const PixelFormat& in)
{
    return out.bitsPerPixel == in.bitsPerPixel && out.depth == in.depth &&
           out.trueColour == in.trueColour &&
           (out.bigEndian == in.bigEndian || out.bitsPerPixel == 8) &&
           out.redMax == in.redMax && out.greenMax == in.greenMax &&
           out.blueMax == in.blueMax && out.redShift == in.redShift &&
           out.greenShift == in.greenShift && out.blueShift == in.blueShift;
}

inline void PutBig16(uint8* p, uint32 v)
{
    p[0] = static_cast<uint8>(v >> 8);
    p[1] = static_cast<uint8>(v);
}

}  // namespace

Encoder::Encoder()
    : translator(0),
      translationTable(0),
      localRowBytes(0),
      sourceLeft(0),
      sourceTop(0),
      sourceRowBytes(0),
      localPaletteSet(false)
{
    std::memset(&localFormat, 0, sizeof(localFormat));
    std::memset(&remoteFormat, 0, sizeof(remoteFormat));
    std::memset(&outputFormat, 0, sizeof(outputFormat));
    std::memset(localPalette, 0, sizeof(localPalette));
}

Encoder::~Encoder()
{
    FreeTranslationTable(&translationTable);
}

bool Encoder::SetLocalFormat(const PixelFormat& format, int32 width, int32)
{
    localRowBytes = format.bitsPerPixel * width / 8;
    localFormat = format;
    SetSourceWindow(0, 0, localRowBytes);
    return ChooseTranslator();
}

void Encoder::SetSourceWindow(int32 left, int32 top, int32 rowBytes)
{
    sourceLeft = left;
    sourceTop = top;
    sourceRowBytes = rowBytes;
}

bool Encoder::SetRemoteFormat(const PixelFormat& format)
{
    remoteFormat = format;
    return ChooseTranslator();
}

void Encoder::SetLocalPalette(const ColourMapEntry* entries, int32 count)
{
    std::memset(localPalette, 0, sizeof(localPalette));
    const int32 n = count < 256 ? count : 256;
    for (int32 i = 0; i < n; ++i) {
        localPalette[i] = entries[i];
    }
    localPaletteSet = true;
}

bool Encoder::ChooseTranslator()
{
    const PixelFormat& local = localFormat;
    outputFormat = remoteFormat;

    if (!Translatable(outputFormat.bitsPerPixel) || !Translatable(local.bitsPerPixel)) {
        return false;
    }
    if (!outputFormat.trueColour && outputFormat.bitsPerPixel != 8) {
        return false;
    }
    if (!local.trueColour && local.bitsPerPixel != 8) {
        return false;
    }
    if (!outputFormat.trueColour) {
        if (!local.trueColour) {
            // Palette indexes go out as they are; the viewer gets the colours separately.
            translator = &CopyTranslator;
            return true;
        }
        outputFormat = Fixed8BitFormat;
    }

    const int in = SizeIndex(local.bitsPerPixel);
    const int out = SizeIndex(outputFormat.bitsPerPixel);
    if (!local.trueColour) {
        translator = SingleTableTranslators[in][out];
        ColourMapTableBuilders[out](&translationTable, local, outputFormat,
                                    localPaletteSet ? localPalette : 0);
        return translationTable != 0;
    }
    if (CopyableFormats(outputFormat, local)) {
        translator = &CopyTranslator;
        return true;
    }
    if (local.bitsPerPixel == 16) {
        translator = SingleTableTranslators[in][out];
        TrueColourTableBuilders[out](&translationTable, local, outputFormat);
    } else {
        translator = ChannelTableTranslators[in][out];
        ChannelTableBuilders[out](&translationTable, local, outputFormat);
    }
    // The table stays built, so that every translator of this choice has one.
    translator = FasterTranslator(local, outputFormat, translator);
    return translationTable != 0;
}

void WriteRectangleHeader(uint8* destination, const Rect& rect, int32 encodingType)
{
    PutBig16(destination + 0, static_cast<uint32>(rect.left));
    PutBig16(destination + 2, static_cast<uint32>(rect.top));
    PutBig16(destination + 4, static_cast<uint32>(rect.right - rect.left));
    PutBig16(destination + 6, static_cast<uint32>(rect.bottom - rect.top));
    const uint32 type = static_cast<uint32>(encodingType);
    destination[8] = static_cast<uint8>(type >> 24);
    destination[9] = static_cast<uint8>(type >> 16);
    destination[10] = static_cast<uint8>(type >> 8);
    destination[11] = static_cast<uint8>(type);
}

int32 Encoder::BandTileRows() const
{
    return 16;
}

int32 Encoder::BandPixels() const
{
    return DefaultBandPixels;
}

bool Encoder::BandsShareHeader() const
{
    return false;
}

void Encoder::GroupUpdateRects(RectList*) const
{
}
