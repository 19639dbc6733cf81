#ifndef VTS_SCREEN_UPDATESINK_H
#define VTS_SCREEN_UPDATESINK_H

#include "platform/Types.h"

// Where a viewer's encoded bytes go whenever its bounded output buffer is full and when an
// update is complete: the connection's stream.
class UpdateSink {
public:
    virtual ~UpdateSink() {}
    // Sends all length bytes; false when the stream failed (the update is then abandoned).
    virtual bool Send(const uint8* data, int32 length) = 0;
};

#endif
