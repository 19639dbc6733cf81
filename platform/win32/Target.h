#ifndef VTS_PLATFORM_WIN32_TARGET_H
#define VTS_PLATFORM_WIN32_TARGET_H

// The one switch between the device and desktop Windows (which Wine is). The device's
// compilers define _WIN32_WCE; every other Win32 build takes the desktop's way.
#if defined(_WIN32_WCE)
#define VTS_WIN32_DESKTOP 0
#else
#define VTS_WIN32_DESKTOP 1
#endif

#endif
