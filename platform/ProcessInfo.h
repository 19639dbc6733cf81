#ifndef VTS_PLATFORM_PROCESSINFO_H
#define VTS_PLATFORM_PROCESSINFO_H

#include "platform/Types.h"

// Facts about the running program. Any thread.

// The full path of the program's own file into buffer (size characters, NUL included; cut to
// fit). False when it cannot be had; buffer then holds an empty string.
bool GetModulePath(wchar_t* buffer, uint32 size);

// The calling thread's last platform error code (GetLastError; errno on the host).
uint32 LastErrorCode();

#endif
