#ifndef VTS_PLATFORM_POSIX_ROWCONVERTER_H
#define VTS_PLATFORM_POSIX_ROWCONVERTER_H

#include "platform/Display.h"
#include "platform/Types.h"

class NearestColour;

// The pixel layout of a DIB section as the block transfer writes it.
struct DibLayout {
    int32 bitsPerPixel;      // 8, 16, 24 or 32
    uint32 masks[3];         // red, green, blue, for 16 and 32 bits
    NearestColour* nearest;  // 8 bits: over the DIB's colour table
};

// Converts pixels of a host screen row (NativePixels.h layouts) into a DIB row the way GDI's
// block transfer does: components are truncated to the DIB's mask widths (so 5-6-5 becomes
// 5-5-5 by dropping green's lowest bit), 24- and 32-bit pixels keep their colours, palette
// pixels go through their palette, and an 8-bit DIB receives the nearest entry of its colour
// table (an identical palette keeps the indexes). Owned by one display context; not
// thread-safe.
class RowConverter {
public:
    RowConverter();
    ~RowConverter();

    // Sets up the conversion for a screen of nativeDepth (palette: its current palette) into
    // dib, for rows up to width pixels. False when memory ran out.
    bool Prepare(int32 nativeDepth, const RgbQuad* palette, const DibLayout& dib, int32 width);
    // Pixels x .. x + w - 1 of nativeRow into the same pixels of dibRow.
    void Convert(const uint8* nativeRow, int32 x, int32 w, uint8* dibRow);

private:
    RowConverter(const RowConverter&);
    RowConverter& operator=(const RowConverter&);

    enum Path { Copy, CopyXrgb, Rgb565To555, IndexMap, Generic };

    void Encode(const uint32* colours, int32 w, uint8* out);

    Path path;
    int32 nativeDepth;
    RgbQuad palette[256];
    DibLayout dib;
    int32 shifts[3];  // where each mask's field starts
    int32 widths[3];  // how many bits each mask's field has
    uint8 indexMap[256];
    uint32* colours;  // scratch row
    int32 capacity;
};

#endif
