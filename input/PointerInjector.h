#ifndef VTS_INPUT_POINTERINJECTOR_H
#define VTS_INPUT_POINTERINJECTOR_H

#include "input/InputSink.h"
#include "input/PlatformInputSink.h"
#include "platform/Types.h"

// Turns a viewer's RFB pointer events into absolute mouse_event calls carrying only what
// changed since the last one. One per connection, owned by its message loop and used only by
// its thread, so each viewer has its own last position and buttons.
class PointerInjector {
public:
    // Injects into the device's input queue.
    PointerInjector();
    // Injects into target, which must outlive the injector.
    explicit PointerInjector(InputSink& target);
    virtual ~PointerInjector();

    // x, y: normalised absolute coordinates (see ScaleToAbsolute); buttonMask: the RFB
    // button-mask byte.
    void PointerEvent(int32 x, int32 y, uint32 buttonMask);
    // Lets go of the left, middle and right buttons the last injected mask holds down, at the
    // last position, so a viewer that leaves mid-drag leaves no button pressed.
    void ReleaseButtons();

    // A pixel position on a screen extent pixels wide (or high) in the platform's 0..65535
    // range: the middle of the values that the system's mappings back (x 65536 or x 65535,
    // divided by extent, truncated) both take to that very pixel, the right and bottom edges
    // included (every screen narrower than 32768 pixels has such values). Positions beyond the
    // screen count as its last pixel; 64-bit arithmetic, since 65535 x 65536 does not fit in
    // 32 bits.
    static int32 ScaleToAbsolute(int32 position, int32 extent);

private:
    PointerInjector(const PointerInjector&);
    PointerInjector& operator=(const PointerInjector&);

    uint32 lastButtonMask;
    int32 lastY;
    int32 lastX;
    PlatformInputSink platformSink;
    InputSink* sink;
};

#endif
