#include "app/CommandLine.h"

#include "ui/DecimalText.h"

namespace {

bool IsIntroducer(wchar_t c)
{
    return c == L'-' || c == L'/';
}

// The host of -c runs to the next space: host names may hold '-', which would otherwise
// start the next option. Returns where the scan goes on, or null for a host that is not
// plain ASCII or does not parse.
const wchar_t* ReadViewerAddress(const wchar_t* value, ViewerAddress* address)
{
    char text[ViewerHostSize + 8];
    uint32 length = 0;
    while (value[length] != L'\0' && value[length] != L' ' && value[length] != L'\t') {
        if (length + 1 >= sizeof text || value[length] > 0x7E)
            return 0;
        text[length] = static_cast<char>(value[length]);
        ++length;
    }
    text[length] = '\0';
    if (!ParseViewerAddress(text, address))
        return 0;
    return value + length;
}

// The folder of -web runs to the next blank, or between double quotes when it holds blanks:
// folder names hold '-', '/' and '\\', which would otherwise start options. Returns where the
// scan goes on, or null for a folder that is empty or too long.
const wchar_t* ReadFolder(const wchar_t* text, wchar_t* out, uint32 size)
{
    if (*text != L'=' && *text != L' ')
        return 0;
    ++text;
    while (*text == L' ')
        ++text;
    const bool quoted = *text == L'"';
    if (quoted)
        ++text;
    uint32 length = 0;
    while (text[length] != L'\0' &&
           (quoted ? text[length] != L'"' : (text[length] != L' ' && text[length] != L'\t')))
        ++length;
    if (length == 0 || length >= size || (quoted && text[length] != L'"'))
        return 0;
    for (uint32 i = 0; i < length; ++i)
        out[i] = text[i];
    out[length] = L'\0';
    return text + length + (quoted ? 1 : 0);
}

// Whether value starts with word and the word ends there (space, end or the next option).
bool IsWord(const wchar_t* value, const wchar_t* word)
{
    while (*word != L'\0') {
        if (*value != *word)
            return false;
        ++value;
        ++word;
    }
    return *value == L'\0' || *value == L' ' || *value == L'\t' || IsIntroducer(*value);
}

bool EndsWord(wchar_t c)
{
    return c == L'\0' || c == L' ' || c == L'\t' || IsIntroducer(c);
}

// The name of -n runs to the next space, so that it may hold '-'; in double quotes it may
// hold spaces too. Characters beyond Latin-1 become '?'; a longer name is cut. Returns where
// the scan goes on.
const wchar_t* ReadDesktopName(const wchar_t* value, char* out, uint32 size)
{
    const bool quoted = *value == L'"';
    if (quoted)
        ++value;
    uint32 length = 0;
    while (*value != L'\0' && (quoted ? *value != L'"' : (*value != L' ' && *value != L'\t'))) {
        if (length + 1 < size)
            out[length++] = *value <= 0xFF ? static_cast<char>(*value) : '?';
        ++value;
    }
    out[length] = '\0';
    if (quoted && *value == L'"')
        ++value;
    return value;
}

bool ReadCursorStyle(const wchar_t* value, CursorStyle* style)
{
    static const wchar_t* const names[] = {L"dot", L"arrow", L"none"};
    static const CursorStyle styles[] = {CursorStyleDot, CursorStyleArrow, CursorStyleNone};
    for (uint32 i = 0; i < 3; ++i) {
        const wchar_t* name = names[i];
        uint32 n = 0;
        while (name[n] != L'\0' && value[n] == name[n])
            ++n;
        if (name[n] == L'\0' && EndsWord(value[n])) {
            *style = styles[i];
            return true;
        }
    }
    return false;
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
            // "-id" is the repeater's identification, every other "-i..." ignores input.
            if (letter[1] == L'd') {
                if (value == 0 || *value < L'0' || *value > L'9')
                    return CommandLineUsage;
                options->withRepeaterId = true;
                options->repeaterId = static_cast<uint32>(ReadDecimal(value));
            } else {
                options->ignoreInput.Set(true);
            }
            break;
        case L'c': {
            const wchar_t* rest = value == 0 ? 0 : ReadViewerAddress(value, &options->viewer);
            if (rest == 0)
                return CommandLineUsage;
            options->callViewer = true;
            cursor = rest;
            continue;
        }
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
        case L'w':
            if (letter[1] == L'e' && letter[2] == L'b') {
                const wchar_t* rest = ReadFolder(letter + 3, options->webRoot,
                                                 ServerOptions::WebRootSize);
                if (rest == 0)
                    return CommandLineUsage;
                cursor = rest;
                continue;
            }
            // A value that is no port number (0, beyond 65535) switches the port off.
            if (value != 0) {
                int32 port = ReadDecimal(value);
                options->webSocketPort = port >= 1 && port <= 65535 ? port : 0;
            }
            break;
        case L'z':
            options->zrleEnabled = false;
            break;
        case L'q':
            options->askUser = true;
            break;
        case L't':
            // "-tls" asks for encryption, "-tls=optional" offers it beside the plain way.
            if (letter[1] != L'l' || letter[2] != L's')
                return CommandLineUsage;
            if (value == 0)
                options->tlsMode = TlsRequired;
            else if (IsWord(value, L"optional"))
                options->tlsMode = TlsOptional;
            else
                return CommandLineUsage;
            break;
        case L'n':
            if (value == 0)
                return CommandLineUsage;
            cursor = ReadDesktopName(value, options->desktopName, sizeof options->desktopName);
            continue;
        case L'p':
            if (value == 0 || !ReadCursorStyle(value, &options->cursorStyle))
                return CommandLineUsage;
            break;
        case L'I':
            return CommandLineInstall;
        default:
            return CommandLineUsage;
        }
        cursor = letter;
    }
}
