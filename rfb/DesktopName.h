#ifndef VTS_RFB_DESKTOPNAME_H
#define VTS_RFB_DESKTOPNAME_H

#include "platform/Types.h"

// The name viewers are told: configured (-n) when not empty, else the device's own name, else
// the fixed "ZYRK". out holds size bytes, the name ends in a NUL.
void ChooseDesktopName(const char* configured, char* out, uint32 size);

#endif
