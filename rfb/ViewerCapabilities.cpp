#include "rfb/ViewerCapabilities.h"

#include "rfb/RfbMessages.h"

void ViewerCapabilities::Clear()
{
    richCursor = xCursor = alphaCursor = lastRect = desktopName = fence = continuousUpdates =
        desktopSize = extendedDesktopSize = false;
}

void ViewerCapabilities::Note(int32 encoding)
{
    switch (encoding) {
    case RfbEncodingRichCursor:
        richCursor = true;
        break;
    case RfbEncodingXCursor:
        xCursor = true;
        break;
    case RfbEncodingAlphaCursor:
        alphaCursor = true;
        break;
    case RfbEncodingLastRect:
        lastRect = true;
        break;
    case RfbEncodingDesktopName:
        desktopName = true;
        break;
    case RfbEncodingFence:
        fence = true;
        break;
    case RfbEncodingContinuousUpdates:
        continuousUpdates = true;
        break;
    case RfbEncodingDesktopSize:
        desktopSize = true;
        break;
    case RfbEncodingExtendedDesktopSize:
        extendedDesktopSize = true;
        break;
    default:
        break;
    }
}

int32 ViewerCapabilities::CursorEncoding() const
{
    if (alphaCursor) {
        return RfbEncodingAlphaCursor;
    }
    if (richCursor) {
        return RfbEncodingRichCursor;
    }
    if (xCursor) {
        return RfbEncodingXCursor;
    }
    return 0;
}
