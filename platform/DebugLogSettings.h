#ifndef VTS_PLATFORM_DEBUGLOGSETTINGS_H
#define VTS_PLATFORM_DEBUGLOGSETTINGS_H

// The log sink reads VTS_LOG and VTS_LOG_LEVEL once, at process start. Tests that change
// them call this to read them again; no other thread may log meanwhile.
void DebugLogReadSettings();

#endif
