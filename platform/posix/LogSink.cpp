#include "platform/LogSink.h"

#include <stdio.h>
#include <string.h>

namespace {

FILE* File(LogSink sink)
{
    return reinterpret_cast<FILE*>(sink);
}

}  // namespace

LogSink LogSinkOpen(const char* where)
{
    if (strcmp(where, "stderr") == 0) {
        return reinterpret_cast<LogSink>(stderr);
    }
    return reinterpret_cast<LogSink>(fopen(where, "a"));
}

void LogSinkWrite(LogSink sink, const char* text, int32 length)
{
    fwrite(text, 1, static_cast<size_t>(length), File(sink));
    fflush(File(sink));
}

void LogSinkClose(LogSink sink)
{
    if (File(sink) != stderr) {
        fclose(File(sink));
    }
}
