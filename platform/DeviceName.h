#ifndef VTS_PLATFORM_DEVICENAME_H
#define VTS_PLATFORM_DEVICENAME_H

#include "platform/Types.h"

// The machine's own name as 8-bit text (the device: HKEY_LOCAL_MACHINE\Ident\Name, as
// Latin-1; the host: its host name, as ASCII), cut to size - 1 characters; what the text cannot
// hold becomes '?'. False when the platform has none to give.
bool ReadDeviceName(char* out, uint32 size);

#endif
