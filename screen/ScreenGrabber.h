#ifndef VTS_SCREEN_SCREENGRABBER_H
#define VTS_SCREEN_SCREENGRABBER_H

#include "platform/Display.h"
#include "platform/Types.h"
#include "rfb/Rect.h"
#include "screen/PixelFormat.h"
#include "server/CriticalSection.h"

// What ServerInit announces, in host order.
struct ServerInitHeader {
    uint16 framebufferWidth;
    uint16 framebufferHeight;
    PixelFormat format;
    uint32 nameLength;
};

// A colour component from 0 to 255 each (not scaled to 16 bits).
struct ColourMapEntry {
    uint16 red;
    uint16 green;
    uint16 blue;
};

// The one object that touches the display. Owned by the server, shared by every connection
// thread; Capture and GetColourMap serialise on the grabber's own lock, everything else is
// fixed at construction and read without it. Construction and destruction happen on the main
// thread while no connection exists.
class ScreenGrabber {
public:
    explicit ScreenGrabber(bool force8Bit);
    virtual ~ScreenGrabber();

    int32 FrameBufferSize() const;
    void GetServerInit(ServerInitHeader* header) const;
    // rect must lie inside the display; the frame buffer is a whole screen, top row first.
    void Capture(const Rect& rect, uint8* frameBuffer);
    // Returns the number of entries written; 0 on a true-colour format. first + count <= 256.
    int32 GetColourMap(int32 first, int32 count, ColourMapEntry* out);

    int32 Width() const { return width; }
    int32 Height() const { return height; }
    const Rect& ScreenRect() const { return screenRect; }
    const PixelFormat& Format() const { return pixelFormat; }
    const char* DesktopName() const { return desktopName; }
    // True when a bitmap exists, so captures can deliver pixels.
    bool HasBitmap() const { return dibSection != 0; }

private:
    ScreenGrabber(const ScreenGrabber&);
    ScreenGrabber& operator=(const ScreenGrabber&);

    int32 colourCount;
    DisplayDc screenDc;
    DisplayDc memoryDc;
    Rect screenRect;
    int32 height;
    int32 width;
    int32 planes;
    int32 bytesPerPixel;
    int32 rowBytes;
    int32 frameBufferSize;
    PixelFormat pixelFormat;
    char desktopName[5];
    int32 colourTableForm;
    bool force8Bit;
    RgbQuad colourTableCopy[256];
    uint8* bitmapDescription;
    DisplayObject dibSection;
    DisplayObject previousObject;
    uint8* bits;
    CriticalSection lock;
};

#endif
