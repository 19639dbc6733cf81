#include "screen/TableBuilders.h"

#include "platform/Display.h"

#include <cstring>
#include <new>

namespace {

// (c x N + M / 2) / M. A zero input maximum has only the value 0.
inline uint32 ScaleComponent(uint32 c, uint32 inMax, uint32 outMax)
{
    return inMax == 0 ? 0 : (c * outMax + inMax / 2) / inMax;
}

inline uint8 Reverse(uint8 v)
{
    return v;
}

inline uint16 Reverse(uint16 v)
{
    return static_cast<uint16>((v >> 8) | (v << 8));
}

inline uint32 Reverse(uint32 v)
{
    return (v >> 24) | ((v >> 8) & 0x0000FF00u) | ((v << 8) & 0x00FF0000u) | (v << 24);
}

// Shifted into place and kept to the output size; reversed for a viewer of the other byte order.
template <class Out>
inline Out Combine(uint32 red, uint32 green, uint32 blue, const PixelFormat& out, bool reverse)
{
    const Out value = static_cast<Out>((red << (out.redShift & 31u)) |
                                       (green << (out.greenShift & 31u)) |
                                       (blue << (out.blueShift & 31u)));
    return reverse ? Reverse(value) : value;
}

inline bool ReverseFor(const PixelFormat& in, const PixelFormat& out)
{
    return out.bitsPerPixel != 8 && out.bigEndian != in.bigEndian;
}

// Tables are allocated in 32-bit words so that entries of every size are aligned.
template <class Out>
Out* AllocateTable(void** slot, uint32 entries)
{
    FreeTranslationTable(slot);
    const uint32 words = (entries * static_cast<uint32>(sizeof(Out)) + 3) / 4;
    uint32* block = new (std::nothrow) uint32[words];
    *slot = block;
    return reinterpret_cast<Out*>(block);
}

template <class Out>
void BuildTrueColourTable(void** slot, const PixelFormat& in, const PixelFormat& out)
{
    if (in.bitsPerPixel > 16) {
        FreeTranslationTable(slot);
        return;
    }
    const uint32 entries = 1u << in.bitsPerPixel;
    Out* table = AllocateTable<Out>(slot, entries);
    if (table == 0) {
        return;
    }
    const bool reverse = ReverseFor(in, out);
    for (uint32 i = 0; i < entries; ++i) {
        const uint32 r = (i >> (in.redShift & 31u)) & in.redMax;
        const uint32 g = (i >> (in.greenShift & 31u)) & in.greenMax;
        const uint32 b = (i >> (in.blueShift & 31u)) & in.blueMax;
        table[i] = Combine<Out>(ScaleComponent(r, in.redMax, out.redMax),
                                ScaleComponent(g, in.greenMax, out.greenMax),
                                ScaleComponent(b, in.blueMax, out.blueMax), out, reverse);
    }
}

template <class Out>
void BuildColourMapTable(void** slot, const PixelFormat& in, const PixelFormat& out,
                         const ColourMapEntry* palette)
{
    const uint32 entries = 256;
    Out* table = AllocateTable<Out>(slot, entries);
    if (table == 0) {
        return;
    }
    ColourMapEntry colours[256];
    if (palette != 0) {
        std::memcpy(colours, palette, sizeof(colours));
    } else {
        // Entries the platform does not report stay black.
        PaletteEntry system[256];
        std::memset(system, 0, sizeof(system));
        DisplayDc dc = DisplayGetScreenDc();
        DisplayGetSystemPaletteEntries(dc, 0, 256, system);
        DisplayReleaseScreenDc(dc);
        for (uint32 i = 0; i < entries; ++i) {
            colours[i].red = system[i].red;
            colours[i].green = system[i].green;
            colours[i].blue = system[i].blue;
        }
    }

    const bool reverse = ReverseFor(in, out);
    for (uint32 i = 0; i < entries; ++i) {
        table[i] = Combine<Out>(ScaleComponent(colours[i].red, 255, out.redMax),
                                ScaleComponent(colours[i].green, 255, out.greenMax),
                                ScaleComponent(colours[i].blue, 255, out.blueMax), out,
                                reverse);
    }
}

template <class Out>
void BuildChannelTables(void** slot, const PixelFormat& in, const PixelFormat& out)
{
    const uint32 entries = static_cast<uint32>(in.redMax) + in.greenMax + in.blueMax + 3;
    Out* red = AllocateTable<Out>(slot, entries);
    if (red == 0) {
        return;
    }
    Out* green = red + in.redMax + 1;
    Out* blue = green + in.greenMax + 1;
    const bool reverse = out.bigEndian != in.bigEndian;
    BuildChannel(in.redMax, red, out.redMax, out.redShift, reverse);
    BuildChannel(in.greenMax, green, out.greenMax, out.greenShift, reverse);
    BuildChannel(in.blueMax, blue, out.blueMax, out.blueShift, reverse);
}

template <class Out>
void BuildChannelT(uint32 inMax, Out* first, uint32 outMax, uint32 outShift, bool reverse)
{
    const unsigned shift = outShift & 31u;
    const bool swap = reverse && sizeof(Out) > 1;
    // A running numerator instead of a multiplication per entry; same values as ScaleComponent.
    uint32 numerator = inMax / 2;
    for (uint32 i = 0; i <= inMax; ++i) {
        const uint32 scaled = inMax == 0 ? 0 : numerator / inMax;
        const Out value = static_cast<Out>(scaled << shift);
        first[i] = swap ? Reverse(value) : value;
        numerator += outMax;
    }
}

}  // namespace

void FreeTranslationTable(void** slot)
{
    delete[] static_cast<uint32*>(*slot);
    *slot = 0;
}

void BuildChannel(uint32 inMax, uint8* first, uint32 outMax, uint32 outShift, bool reverse)
{
    BuildChannelT(inMax, first, outMax, outShift, reverse);
}

void BuildChannel(uint32 inMax, uint16* first, uint32 outMax, uint32 outShift, bool reverse)
{
    BuildChannelT(inMax, first, outMax, outShift, reverse);
}

void BuildChannel(uint32 inMax, uint32* first, uint32 outMax, uint32 outShift, bool reverse)
{
    BuildChannelT(inMax, first, outMax, outShift, reverse);
}

const TableBuilder TrueColourTableBuilders[3] = {
    &BuildTrueColourTable<uint8>, &BuildTrueColourTable<uint16>, &BuildTrueColourTable<uint32>};

const ColourMapTableBuilder ColourMapTableBuilders[3] = {
    &BuildColourMapTable<uint8>, &BuildColourMapTable<uint16>, &BuildColourMapTable<uint32>};

const TableBuilder ChannelTableBuilders[3] = {
    &BuildChannelTables<uint8>, &BuildChannelTables<uint16>, &BuildChannelTables<uint32>};
