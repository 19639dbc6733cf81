#include "platform/DebugLog.h"

#include "platform/BoundedFormat.h"
#include "platform/DebugLogSettings.h"
#include "platform/Lock.h"
#include "platform/LogSink.h"
#include "platform/Settings.h"

#include <new>
#include <stdarg.h>
#include <string.h>

namespace {

const int RecordSize = 1024;
const int DefaultLevel = LogInfo;

struct LogState {
    Lock lock;
    LogSink sink;  // null: everything is discarded
    int maxLevel;
};

// Made at static start-up, before any thread, and never freed: connection threads may still
// log while the process exits.
LogState* state = 0;

int ParseLevel(const char* text)
{
    if (text[0] == '\0') {
        return DefaultLevel;
    }
    int level = 0;
    for (const char* digit = text; *digit != '\0'; ++digit) {
        if (*digit < '0' || *digit > '9' || level > 1000) {
            return DefaultLevel;
        }
        level = level * 10 + (*digit - '0');
    }
    return level;
}

// The caller holds the lock and has checked that a sink is attached.
void Write(const char* text)
{
    int length = static_cast<int>(strlen(text));
    LogSinkWrite(state->sink, text, length);
    // One record per line, whether or not the caller ended its text.
    if (length == 0 || text[length - 1] != '\n') {
        LogSinkWrite(state->sink, "\n", 1);
    }
}

struct StartUp {
    StartUp()
    {
        state = new (std::nothrow) LogState;
        if (state != 0) {
            state->sink = 0;
            state->maxLevel = DefaultLevel;
            DebugLogReadSettings();
        }
    }
};

StartUp startUp;

}  // namespace

void DebugLogReadSettings()
{
    if (state == 0) {
        return;
    }
    char where[512];
    char level[16];
    state->lock.Enter();
    if (state->sink != 0) {
        LogSinkClose(state->sink);
        state->sink = 0;
    }
    if (GetSetting("VTS_LOG", where, sizeof(where)) && where[0] != '\0') {
        state->sink = LogSinkOpen(where);
    }
    state->maxLevel = GetSetting("VTS_LOG_LEVEL", level, sizeof(level)) ? ParseLevel(level) : DefaultLevel;
    state->lock.Leave();
}

void DebugLog(int level, const char* format, ...)
{
    if (state == 0) {
        return;
    }
    state->lock.Enter();
    if (state->sink != 0 && level <= state->maxLevel) {
        char record[RecordSize];
        va_list arguments;
        va_start(arguments, format);
        // A record too long is written cut short.
        FormatBoundedList(record, sizeof(record), format, arguments);
        va_end(arguments);
        Write(record);
    }
    state->lock.Leave();
}

void DebugLog(const char* text)
{
    if (state == 0) {
        return;
    }
    state->lock.Enter();
    if (state->sink != 0) {
        Write(text);
    }
    state->lock.Leave();
}
