#ifndef VTS_SCREEN_SCREENGRABBER_H
#define VTS_SCREEN_SCREENGRABBER_H

#include "platform/Display.h"
#include "platform/Types.h"
#include "geometry/Rect.h"
#include "screen/PixelFormat.h"
#include "platform/CriticalSection.h"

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
// thread; Capture, GetColourMap, GetServerInit and the palette generation serialise on the
// grabber's own lock. The size (Width, Height, ScreenRect, FrameBufferSize, DirectFrameBuffer)
// changes only in FollowDisplaySize, on the change watcher's looking thread, which alone reads
// it without the lock; everything else is fixed at construction. Construction and destruction
// happen on the main thread while no connection exists.
//
// An 8-bit bitmap's colour table holds the colours its pixel values stand for: the system
// palette on a palette display, the fixed colours of Fixed8BitFormat on a true-colour display
// forced to 8 bits. When the palette changes (PaletteChanged, from the user-interface thread)
// the next Capture or GetColourMap, on whichever thread, first takes the new palette into the
// table; users that derived something from the colours compare PaletteGeneration.
class ScreenGrabber {
public:
    explicit ScreenGrabber(bool force8Bit);
    virtual ~ScreenGrabber();

    int32 FrameBufferSize() const;
    // The current size with the fixed format; any thread.
    void GetServerInit(ServerInitHeader* header) const;
    // The looking thread, which alone captures: when the display's resolution differs from the
    // bitmap's, the bitmap is made again at the new size (pixel format kept) and true is
    // returned. The size, the frame buffer size and DirectFrameBuffer change then; what other
    // threads need of the size they take from GetServerInit or the change watcher.
    bool FollowDisplaySize();
    // rect must lie inside the display; the frame buffer is a whole screen, top row first.
    void Capture(const Rect& rect, uint8* frameBuffer);
    // The bitmap the block transfers write into, when it has the frame buffers' layout (top row
    // first, rows not padded: always at 32 bits, at 16 bits with an even width): a frame
    // buffer of the whole screen that needs no copy. Null otherwise or without a bitmap.
    const uint8* DirectFrameBuffer() const { return direct ? bits : 0; }
    // Capture without the copy: block-transfers rect into DirectFrameBuffer. False when there is
    // no such frame buffer, rect is not inside the display or the transfer failed. Every
    // Capture and TransferDirect writes the same pixels, so a reader of DirectFrameBuffer must
    // be the only one capturing while it reads.
    bool TransferDirect(const Rect& rect);
    // Whole scanlines rows[0] .. rows[count - 1] (each inside the display), as one-row Capture
    // and TransferDirect calls would give them, in one transfer where the platform allows it.
    // written: null, or count flags, 0 for each row the capture certainly left as the last
    // capture of it gave it, 1 for the others (all of them where the platform does not know).
    void CaptureRows(const int32* rows, int32 count, uint8* frameBuffer, uint8* written = 0);
    bool TransferRowsDirect(const int32* rows, int32 count, uint8* written = 0);
    // The colours of pixel values first .. first + count - 1 (first + count <= 256), as the
    // bitmap's colour table holds them. Returns the number of entries written; 0 on a
    // true-colour format.
    int32 GetColourMap(int32 first, int32 count, ColourMapEntry* out);
    // Any thread: the system palette changed.
    void PaletteChanged();
    // Counts PaletteChanged calls; the colours of pixel values may differ between two values.
    uint32 PaletteGeneration();

    int32 Width() const { return width; }
    int32 Height() const { return height; }
    const Rect& ScreenRect() const { return screenRect; }
    const PixelFormat& Format() const { return pixelFormat; }
    const char* DesktopName() const { return desktopName; }
    // True when pixel values are indexes of the system palette, whose colours may change.
    bool UsesSystemPalette() const { return paletteDisplay && !pixelFormat.trueColour; }
    // True when a bitmap exists, so captures can deliver pixels.
    bool HasBitmap() const;

private:
    ScreenGrabber(const ScreenGrabber&);
    ScreenGrabber& operator=(const ScreenGrabber&);
    int32 DibRowBytes() const;
    // The block transfer of rect into the bitmap, with the lock held.
    bool TransferLocked(const Rect& rect);
    bool TransferRowsLocked(const int32* rows, int32 count, uint8* written);
    // With the lock held (or during construction): a bitmap of width x height from
    // bitmapDescription, selected into the memory DC.
    void MakeBitmap();
    void ReleaseBitmap();

    void ReadColourTable(RgbQuad* table);
    void FollowPalette();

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
    // The display itself has a palette (8 bits per pixel or fewer).
    bool paletteDisplay;
    // Guarded by lock: PaletteChanged counts the first; the second is the count the bitmap's
    // colour table was last made for.
    uint32 paletteGeneration;
    uint32 tableGeneration;
    RgbQuad colourTableCopy[256];
    uint8* bitmapDescription;
    DisplayObject dibSection;
    DisplayObject previousObject;
    uint8* bits;
    bool direct;
    mutable CriticalSection lock;
};

#endif
