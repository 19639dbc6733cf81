#ifndef VTS_PLATFORM_DEVICENAME_H
#define VTS_PLATFORM_DEVICENAME_H

#include "platform/Types.h"

// The device's own name (the device: the registry's HKEY_LOCAL_MACHINE\Ident\Name; the host:
// its host name) as Latin-1, '?' for what Latin-1 lacks, cut to size - 1 characters. False
// when there is none.
bool ReadDeviceName(char* out, uint32 size);

#endif
