#include "app/CommandLine.h"

#include "ui/DecimalText.h"

namespace {

bool IsIntroducer(wchar_t c)
{
    return c == L'-' || c == L'/';
}

} // namespace

const wchar_t* NextOption(const wchar_t* cursor, const wchar_t** value)
{
    *value = 0;
    if (cursor == 0)
        return 0;
    while (*cursor != L'\0' && !IsIntroducer(*cursor))
        ++cursor;
    if (*cursor == L'\0')
        return 0;

    const wchar_t* letter = cursor + 1;
    const wchar_t* end = letter;
    if (*end != L'\0') {
        ++end;
        while (*end != L'\0' && !IsIntroducer(*end))
            ++end;
    }

    const wchar_t* separator = letter;
    while (separator < end && *separator != L' ' && *separator != L'=')
        ++separator;
    if (separator < end && separator != letter) {
        // Only one separator is skipped: "-m = 3" has the value "= 3".
        const wchar_t* start = separator + 1;
        while (start < end && *start == L' ')
            ++start;
        if (start < end)
            *value = start;
    }
    return letter;
}

CommandLineResult ParseCommandLine(const wchar_t* commandLine, ServerOptions* options)
{
    const wchar_t* cursor = commandLine;
    for (;;) {
        const wchar_t* value = 0;
        const wchar_t* letter = NextOption(cursor, &value);
        if (letter == 0)
            return CommandLineRun;
        switch (*letter) {
        case L'8':
            options->force8Bit = true;
            break;
        case L'i':
            options->ignoreInput.Set(true);
            break;
        case L'k':
            options->ignoreKeyboard.Set(true);
            break;
        case L'd':
            if (value != 0)
                options->disconnectSeconds = ReadDecimal(value);
            break;
        case L'v':
            options->rfbProtocol = true;
            break;
        case L'm':
            if (value != 0) {
                int32 count = ReadDecimal(value);
                options->maxConnections = count >= 2 ? static_cast<uint32>(count) : 1;
            }
            break;
        case L'x':
            options->dropOldest = true;
            break;
        case L'l':
            options->holdOffWhenFull = false;
            break;
        case L'I':
            return CommandLineInstall;
        default:
            return CommandLineUsage;
        }
        cursor = letter;
    }
}
