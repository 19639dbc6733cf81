#ifndef VTS_APP_USAGE_H
#define VTS_APP_USAGE_H

#include "platform/Types.h"

class VersionInfo;

// The usage box: the option list under the caption "vtswce <major>.<minor>.<build>".
// Main thread.

extern const wchar_t UsageText[];

// Writes the caption for version into caption (size characters, NUL included).
void FormatUsageCaption(const VersionInfo& version, wchar_t* caption, uint32 size);

// Reads the program's version and shows the usage box; returns when it is dismissed.
void ShowUsage();

#endif
