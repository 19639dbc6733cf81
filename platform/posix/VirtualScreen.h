#ifndef VTS_PLATFORM_POSIX_VIRTUALSCREEN_H
#define VTS_PLATFORM_POSIX_VIRTUALSCREEN_H

#include "platform/posix/HostScreen.h"
#include "platform/posix/NearestColour.h"

struct VirtualInputSnapshot;

// The built-in device screen: a picture that moves with the tick count (a sweeping bar and
// the tick count in digits) and shows what the virtual input device received (pointer mark,
// buttons, the last key, typed text). Drawn afresh at every read; palette depths use
// DefaultPalette.
class VirtualScreen : public HostScreen {
public:
    VirtualScreen(int32 width, int32 height, int32 depth);
    virtual ~VirtualScreen();

    // False when the drawing surface could not be allocated.
    virtual bool ReadRows(int32 top, int32 count, uint8* out);
    virtual void ReadPalette(RgbQuad out[256]);

private:
    void Draw(uint32 ticks, const VirtualInputSnapshot& input);
    void Fill(int32 x, int32 y, int32 w, int32 h, uint32 colour);
    void Text(int32 x, int32 y, const char* text, uint32 colour);

    uint32* canvas;  // Width() x Height() colours 0x00RRGGBB, top row first; made at the first read
    int32 scale;     // text and layout magnification
    RgbQuad palette[256];
    NearestColour nearest;
};

#endif
