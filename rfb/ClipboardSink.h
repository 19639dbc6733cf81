#ifndef VTS_RFB_CLIPBOARDSINK_H
#define VTS_RFB_CLIPBOARDSINK_H

#include "platform/Types.h"

// Where a viewer's clipboard text goes: the server's clipboard watcher. Called on connection
// threads; the sink must outlive every connection that holds it.
class ClipboardSink {
public:
    // length bytes of Latin-1 text; failures are the sink's to log.
    virtual void PutText(const uint8* text, uint32 length) = 0;

protected:
    ~ClipboardSink() {}
};

#endif
