#ifndef VTS_RFB_VIEWERCAPABILITIES_H
#define VTS_RFB_VIEWERCAPABILITIES_H

#include "platform/Types.h"

// The pseudo-encodings a viewer's last SetEncodings listed: what it can take besides pixels.
struct ViewerCapabilities {
    ViewerCapabilities() { Clear(); }

    void Clear();
    void Note(int32 encoding);
    // The cursor pseudo-encoding to send the pointer shape in, 0 for none: the alpha cursor
    // where listed, else the rich cursor, else the two-colour X cursor.
    int32 CursorEncoding() const;

    bool richCursor;
    bool xCursor;
    bool alphaCursor;
    bool lastRect;
    bool desktopName;
    bool fence;
    bool continuousUpdates;
    bool desktopSize;
    bool extendedDesktopSize;
};

#endif
