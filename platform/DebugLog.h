#ifndef VTS_PLATFORM_DEBUGLOG_H
#define VTS_PLATFORM_DEBUGLOG_H

// The log sink. Levels in use: 0 failures, 8 refused requests, 9 information.
// Everything is discarded unless VTS_LOG names a sink ("stderr" or a file path); VTS_LOG_LEVEL
// is the highest level written (default 9). Thread-safe; one call writes one record.
enum { LogFailure = 0, LogRefused = 8, LogInfo = 9 };

void DebugLog(int level, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

// A text alone, without a level: written whenever a sink is attached.
void DebugLog(const char* text);

#endif
