#ifndef VTS_RFB_DESKTOPSIZERECT_H
#define VTS_RFB_DESKTOPSIZERECT_H

#include "platform/Types.h"

// The pseudo-rectangles that tell a viewer the screen's size, as they go on the wire.

// ExtendedDesktopSize's reason (the rectangle's x) and status (its y).
enum DesktopSizeReason {
    DesktopSizeByServer = 0,
    DesktopSizeByThisViewer = 1
};
enum DesktopSizeStatus {
    DesktopSizeDone = 0,
    DesktopSizeProhibited = 1
};

enum {
    DesktopSizeRectBytes = 12,
    // The header, the number of screens with its padding, and the one screen.
    ExtendedDesktopSizeRectBytes = 12 + 4 + 16,
    // The id of the one screen the device has.
    DesktopScreenId = 1
};

// DesktopSize: x = y = 0, the new size, no body. Returns the bytes written.
uint32 WriteDesktopSizeRect(int32 width, int32 height, uint8* out);
// ExtendedDesktopSize with one screen covering the whole display. Returns the bytes written.
uint32 WriteExtendedDesktopSizeRect(DesktopSizeReason reason, DesktopSizeStatus status,
                                    int32 width, int32 height, uint8* out);

#endif
