#ifndef VTS_PLATFORM_LOGSINK_H
#define VTS_PLATFORM_LOGSINK_H

#include "platform/Types.h"

// Where DebugLog's records go: the standard error stream or a file opened for appending.
// The caller serialises every call on one sink.
typedef struct LogSinkTag* LogSink;

// where is "stderr" or a file path; null when it cannot be opened.
LogSink LogSinkOpen(const char* where);
// Writes the bytes at the end and flushes them.
void LogSinkWrite(LogSink sink, const char* text, int32 length);
void LogSinkClose(LogSink sink);

#endif
