#ifndef VTS_PLATFORM_POSIX_HOSTSCREEN_H
#define VTS_PLATFORM_POSIX_HOSTSCREEN_H

#include "platform/Display.h"
#include "platform/Types.h"

// A screen of the host build: what the posix display reads pixels from. Geometry and depth
// are fixed for the screen's life; pixels are in the layouts of NativePixels.h. Owned by
// one screen device context and used by whichever thread holds that context at a time.
class HostScreen {
public:
    virtual ~HostScreen() {}

    int32 Width() const { return width; }
    int32 Height() const { return height; }
    int32 Depth() const { return depth; }

    // Whole rows top .. top + count - 1, NativeRowBytes(width, depth) apart, as they are now.
    // False when the screen cannot be read at the moment (out is then undefined).
    virtual bool ReadRows(int32 top, int32 count, uint8* out) = 0;
    // Single rows rows[0] .. rows[count - 1] (each inside the screen), one after the other in
    // out, as count ReadRows calls would give them.
    virtual bool ReadScanlines(const int32* rows, int32 count, uint8* out);
    // Whether RefreshRows works on this screen; where it does not, callers read and compare.
    virtual bool RefreshesInPlace() const { return false; }
    // Brings bytes from .. from + span - 1 of rows rows[i] (or top + i without a list) of kept,
    // a whole screen of native rows, up to what ReadRows would give, writing only what differs,
    // and sets changed[i] to 1 where anything differed, else 0. False as for ReadRows.
    virtual bool RefreshRows(const int32* /*rows*/, int32 /*top*/, int32 /*count*/, long /*from*/,
                             long /*span*/, uint8* /*kept*/, uint8* /*changed*/)
    {
        return false;
    }
    // The current palette of a palette screen (NativePaletteSize(depth) entries, the rest
    // zero); all zero for a true-colour screen.
    virtual void ReadPalette(RgbQuad out[256]) = 0;

    // Opens the screen a VTS_SCREEN text names (null text: the default). A text that is not
    // understood is logged and gives the default, a virtual screen of 800 x 480 x 16.
    // Null only when memory ran out.
    static HostScreen* Open(const char* setting);
    // The same screen at another size (width, height > 0), its depth and source kept.
    static HostScreen* Open(const char* setting, int32 width, int32 height);

protected:
    HostScreen(int32 width, int32 height, int32 depth)
        : width(width), height(height), depth(depth) {}

private:
    HostScreen(const HostScreen&);
    HostScreen& operator=(const HostScreen&);

    int32 width;
    int32 height;
    int32 depth;
};

enum HostScreenKind { HostScreenVirtual, HostScreenFile };
enum { HostScreenPathMax = 4096 };

// What a VTS_SCREEN text says: "virtual", "virtual:WxHxD" or "file:PATH:WxHxD", with
// 1 <= W, H <= 16384 and D one of 1, 2, 4, 8, 16, 24, 32.
struct HostScreenSetting {
    HostScreenKind kind;
    char path[HostScreenPathMax];
    int32 width;
    int32 height;
    int32 depth;
};

// False for a text that is not understood; *out then holds the default.
bool ParseHostScreenSetting(const char* text, HostScreenSetting* out);

#endif
