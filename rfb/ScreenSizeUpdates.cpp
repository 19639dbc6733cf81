#include "rfb/ClientConnection.h"

// How a connection follows the screen's size: DesktopSize and ExtendedDesktopSize, and the
// polite refusal of a viewer's SetDesktopSize (the display's size is the display's).

#include "platform/DebugLog.h"
#include "rfb/DesktopSizeRect.h"
#include "screen/ChangeWatcher.h"
#include "screen/ClientBuffer.h"

void ClientConnection::QueueScreenSize(int32 reason, int32 status)
{
    if (capabilities.extendedDesktopSize) {
        sizeRectSize = WriteExtendedDesktopSizeRect(static_cast<DesktopSizeReason>(reason),
                                                    static_cast<DesktopSizeStatus>(status),
                                                    screenWidth, screenHeight, sizeRect);
    } else if (capabilities.desktopSize && reason == DesktopSizeByServer) {
        sizeRectSize = WriteDesktopSizeRect(screenWidth, screenHeight, sizeRect);
    }
}

bool ClientConnection::FollowScreenSize(uint32 serial, int32 width, int32 height)
{
    if (serial == sizeSerial) {
        return true;
    }
    sizeSerial = serial;
    if (width == screenWidth && height == screenHeight) {
        return true;
    }
    if (!capabilities.desktopSize && !capabilities.extendedDesktopSize) {
        DebugLog(LogRefused, "screen size now %dx%d, the viewer cannot follow it, connection "
                             "ended\n",
                 width, height);
        running.Set(false);
        return false;
    }
    if (!buffer->Resize(width, height)) {
        DebugLog(LogFailure, "no memory for the screen at %dx%d, connection ended\n", width,
                 height);
        running.Set(false);
        return false;
    }
    const Rect before = ScreenArea();
    screenWidth = width;
    screenHeight = height;
    // What the viewer had is gone with the old size: it gets the whole new screen, after the
    // size, with its next update.
    changedRegion.Clear();
    unreportedRegion.Clear();
    incrementalRegion.Clear();
    fullUpdateRegion.Clear();
    fullUpdateRegion.AddRect(ScreenArea());
    if (continuous.Enabled()) {
        const Rect area = continuous.Area();
        Rect clipped;
        if (area.left == before.left && area.top == before.top && area.right == before.right &&
            area.bottom == before.bottom) {
            continuous.Enable(ScreenArea());
        } else if (IntersectRect(&clipped, area, ScreenArea())) {
            continuous.Enable(clipped);
        } else {
            continuous.Enable(MakeRect(0, 0, 0, 0));
        }
    }
    QueueScreenSize(DesktopSizeByServer, DesktopSizeDone);
    DebugLog(LogInfo, "viewer follows the screen to %dx%d\n", width, height);
    return true;
}

bool ClientConnection::OnSetDesktopSize(int32 width, int32 height, uint32 screens)
{
    DebugLog(LogRefused, "viewer asked for a screen of %dx%d (%u screens), refused\n", width,
             height, screens);
    if (capabilities.extendedDesktopSize) {
        QueueScreenSize(DesktopSizeByThisViewer, DesktopSizeProhibited);
        checkDue = true;
    }
    return running.Get();
}
