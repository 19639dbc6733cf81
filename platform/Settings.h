#ifndef VTS_PLATFORM_SETTINGS_H
#define VTS_PLATFORM_SETTINGS_H

#include "platform/Types.h"

// Reads a host setting (an environment variable such as VTS_PORT) into out as 8-bit text.
// False when it is not set, does not fit in size bytes with its terminating zero, or the
// platform has no environment (the device): every setting then takes its default. Any thread.
bool GetSetting(const char* name, char* out, int32 size);

#endif
