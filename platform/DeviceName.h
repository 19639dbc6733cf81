#ifndef VTS_PLATFORM_DEVICENAME_H
#define VTS_PLATFORM_DEVICENAME_H

#include "platform/Types.h"

// The machine's own name as 8-bit text (the device's identification name, the host name on
// the host), cut to size - 1 characters; characters beyond ASCII become '?'. False when the
// platform has none to give.
bool ReadDeviceName(char* out, uint32 size);

#endif
