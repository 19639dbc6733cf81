// The option scanner and the option switch on arbitrary wide command lines, and the FileVersion
// text reader, each against a model written with indices: the string must stay as it was, every
// pointer handed back must lie inside it, and the options and numbers must be the model's.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cwchar>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "app/CommandLine.h"
#include "server/ServerOptions.h"
#include "ui/DecimalText.h"
#include "ui/VersionInfo.h"

using namespace fuzzsupport;

namespace {

// Mostly the characters the scanner cares about, so that short inputs make real command
// lines; a byte with the top bit set brings in any 16-bit character.
std::wstring MakeWide(InputReader* in)
{
    static const wchar_t common[] = L"-/ =\t0123456789+-imkdvxlI8hDc:.qtlswebnp\"o";
    std::wstring text;
    while (!in->AtEnd()) {
        const uint8_t b = in->U8();
        wchar_t c;
        if (b & 0x80) {
            c = static_cast<wchar_t>(in->U16());
        } else if (b < 0x40) {
            c = common[b % (sizeof common / sizeof common[0] - 1)];
        } else {
            c = static_cast<wchar_t>(b);
        }
        if (c == L'\0') {
            break;
        }
        text.push_back(c);
    }
    return text;
}

bool Introducer(wchar_t c)
{
    return c == L'-' || c == L'/';
}

struct ModelOption {
    size_t letter;      // index of the letter
    bool hasValue;
    size_t value;       // index of the value text
};

// The next option at or after cursor, by indices; false when there is none.
bool ModelNextOption(const std::wstring& s, size_t cursor, ModelOption* out)
{
    while (cursor < s.size() && !Introducer(s[cursor])) {
        ++cursor;
    }
    if (cursor >= s.size()) {
        return false;
    }
    out->letter = cursor + 1;
    out->hasValue = false;
    // The token runs from the letter to the next introducer after it (the letter itself may be
    // one, or the terminating NUL).
    size_t end = out->letter;
    if (end < s.size()) {
        ++end;
        while (end < s.size() && !Introducer(s[end])) {
            ++end;
        }
    }
    size_t separator = out->letter;
    while (separator < end && s[separator] != L' ' && s[separator] != L'=') {
        ++separator;
    }
    if (separator < end && separator != out->letter) {
        size_t start = separator + 1;
        while (start < end && s[start] == L' ') {
            ++start;
        }
        if (start < end) {
            out->hasValue = true;
            out->value = start;
        }
    }
    return true;
}

int32_t ModelDecimal(const wchar_t* p)
{
    while (*p == L' ' || *p == L'\t' || *p == L'\n' || *p == L'\v' || *p == L'\f' || *p == L'\r') {
        ++p;
    }
    bool negative = false;
    if (*p == L'+' || *p == L'-') {
        negative = *p == L'-';
        ++p;
    }
    long long magnitude = 0;
    for (; *p >= L'0' && *p <= L'9'; ++p) {
        if (magnitude <= 1LL << 32) {
            magnitude = magnitude * 10 + (*p - L'0');
        }
    }
    long long value = negative ? -magnitude : magnitude;
    if (value > INT_MAX) {
        value = INT_MAX;
    }
    if (value < INT_MIN) {
        value = INT_MIN;
    }
    return static_cast<int32_t>(value);
}

struct ModelOptions {
    bool force8Bit = false, ignoreInput = false, ignoreKeyboard = false, rfbProtocol = false;
    bool dropOldest = false, holdOffWhenFull = true, zrleEnabled = true;
    int32_t disconnectSeconds = 0;
    uint32_t maxConnections = 1;
    bool callViewer = false;
    std::string viewerHost;
    uint32_t viewerPort = 0;
    bool withRepeaterId = false;
    uint32_t repeaterId = 0;
    int32_t webSocketPort = 0;
    std::string desktopName;
    int cursorStyle = 0;  // 0 dot, 1 arrow, 2 none
    bool askUser = false;
    int tlsMode = 0;  // 0 off, 1 required, 2 optional
    std::wstring webRoot;
    CommandLineResult result = CommandLineRun;
};

wchar_t At(const std::wstring& s, size_t i)
{
    return i < s.size() ? s[i] : L'\0';
}

// -web's folder: after '=' or a space, blanks skipped, to the next blank or between double
// quotes; empty, unclosed or 260 characters and more is refused. Returns the index after it,
// or npos.
size_t ModelWebFolder(const std::wstring& s, size_t at, ModelOptions* o)
{
    if (At(s, at) != L'=' && At(s, at) != L' ') {
        return std::wstring::npos;
    }
    ++at;
    while (At(s, at) == L' ') {
        ++at;
    }
    const bool quoted = At(s, at) == L'"';
    if (quoted) {
        ++at;
    }
    size_t length = 0;
    while (at + length < s.size() &&
           (quoted ? s[at + length] != L'"' : (s[at + length] != L' ' && s[at + length] != L'\t'))) {
        ++length;
    }
    if (length == 0 || length >= ServerOptions::WebRootSize || (quoted && At(s, at + length) != L'"')) {
        return std::wstring::npos;
    }
    o->webRoot = s.substr(at, length);
    return at + length + (quoted ? 1 : 0);
}

// Whether the word stands at value, ended by the end, a blank or an introducer.
bool ModelWord(const std::wstring& s, size_t value, const std::wstring& word)
{
    if (s.compare(value, word.size(), word) != 0) {
        return false;
    }
    const wchar_t after = At(s, value + word.size());
    return after == L'\0' || after == L' ' || after == L'\t' || Introducer(after);
}

// -n's value: up to the next space or tab, or in double quotes up to the closing one (which
// is skipped). Latin-1, '?' beyond it, at most 255 characters kept. Returns the index after it.
size_t ModelDesktopName(const std::wstring& s, size_t value, ModelOptions* o)
{
    size_t at = value;
    const bool quoted = at < s.size() && s[at] == L'"';
    if (quoted) {
        ++at;
    }
    std::string name;
    while (at < s.size() && (quoted ? s[at] != L'"' : (s[at] != L' ' && s[at] != L'\t'))) {
        if (name.size() < 255) {
            name += s[at] <= 0xFF ? static_cast<char>(s[at]) : '?';
        }
        ++at;
    }
    if (quoted && at < s.size()) {
        ++at;
    }
    o->desktopName = name;
    return at;
}

// -p's value: one of the three names, ended by the end, a space, a tab or an introducer.
int ModelCursorStyle(const std::wstring& s, size_t value)
{
    const wchar_t* names[] = {L"dot", L"arrow", L"none"};
    for (int i = 0; i < 3; ++i) {
        const std::wstring name = names[i];
        if (s.compare(value, name.size(), name) == 0) {
            const size_t end = value + name.size();
            if (end >= s.size() || s[end] == L' ' || s[end] == L'\t' || s[end] == L'-' ||
                s[end] == L'/') {
                return i;
            }
        }
    }
    return -1;
}

bool ModelHostCharacter(wchar_t c)
{
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') ||
           c == L'.' || c == L'-' || c == L'_';
}

// -c's value: the text up to the next space or tab, "HOST" or "HOST:PORT". Returns the index
// after it, or npos when it is refused.
size_t ModelViewerAddress(const std::wstring& s, size_t value, ModelOptions* o)
{
    size_t end = value;
    while (end < s.size() && s[end] != L' ' && s[end] != L'\t') {
        ++end;
    }
    const std::wstring text = s.substr(value, end - value);
    if (text.size() >= 263) {  // longer than any address the reader takes in
        return std::wstring::npos;
    }
    const size_t colon = text.find(L':');
    const std::wstring host = text.substr(0, colon);
    if (host.empty() || host.size() > 255) {
        return std::wstring::npos;
    }
    for (wchar_t c : host) {
        if (!ModelHostCharacter(c)) {
            return std::wstring::npos;
        }
    }
    uint32_t port = 5500;
    if (colon != std::wstring::npos) {
        const std::wstring digits = text.substr(colon + 1);
        if (digits.empty()) {
            return std::wstring::npos;
        }
        port = 0;
        for (wchar_t c : digits) {
            if (c < L'0' || c > L'9') {
                return std::wstring::npos;
            }
            port = port * 10 + static_cast<uint32_t>(c - L'0');
            if (port > 65535) {
                return std::wstring::npos;
            }
        }
        if (port == 0 || port > 65535) {
            return std::wstring::npos;
        }
    }
    o->callViewer = true;
    o->viewerHost.assign(host.begin(), host.end());
    o->viewerPort = port;
    return end;
}

ModelOptions ModelParse(const std::wstring& s)
{
    ModelOptions o;
    size_t cursor = 0;
    ModelOption option;
    while (ModelNextOption(s, cursor, &option)) {
        const wchar_t letter = option.letter < s.size() ? s[option.letter] : L'\0';
        const wchar_t* value = option.hasValue ? s.c_str() + option.value : nullptr;
        switch (letter) {
        case L'8': o.force8Bit = true; break;
        case L'i':
            if (option.letter + 1 < s.size() && s[option.letter + 1] == L'd') {
                if (!value || *value < L'0' || *value > L'9') {
                    o.result = CommandLineUsage;
                    return o;
                }
                o.withRepeaterId = true;
                o.repeaterId = static_cast<uint32_t>(ModelDecimal(value));
            } else {
                o.ignoreInput = true;
            }
            break;
        case L'c': {
            const size_t rest =
                value ? ModelViewerAddress(s, option.value, &o) : std::wstring::npos;
            if (rest == std::wstring::npos) {
                o.result = CommandLineUsage;
                return o;
            }
            cursor = rest;
            continue;
        }
        case L'k': o.ignoreKeyboard = true; break;
        case L'v': o.rfbProtocol = true; break;
        case L'x': o.dropOldest = true; break;
        case L'l': o.holdOffWhenFull = false; break;
        case L'z': o.zrleEnabled = false; break;
        case L'd':
            if (value) o.disconnectSeconds = ModelDecimal(value);
            break;
        case L'm':
            if (value) {
                const int32_t v = ModelDecimal(value);
                o.maxConnections = v >= 2 ? static_cast<uint32_t>(v) : 1;
            }
            break;
        case L'w':
            if (At(s, option.letter + 1) == L'e' && At(s, option.letter + 2) == L'b') {
                const size_t rest = ModelWebFolder(s, option.letter + 3, &o);
                if (rest == std::wstring::npos) {
                    o.result = CommandLineUsage;
                    return o;
                }
                cursor = rest;
                continue;
            }
            if (value) {
                const int32_t v = ModelDecimal(value);
                o.webSocketPort = v >= 1 && v <= 65535 ? v : 0;
            }
            break;
        case L'q': o.askUser = true; break;
        case L't':
            if (At(s, option.letter + 1) != L'l' || At(s, option.letter + 2) != L's') {
                o.result = CommandLineUsage;
                return o;
            }
            if (!value) {
                o.tlsMode = 1;
            } else if (ModelWord(s, option.value, L"optional")) {
                o.tlsMode = 2;
            } else {
                o.result = CommandLineUsage;
                return o;
            }
            break;
        case L'n':
            if (!value) {
                o.result = CommandLineUsage;
                return o;
            }
            cursor = ModelDesktopName(s, option.value, &o);
            continue;
        case L'p': {
            const int style = value ? ModelCursorStyle(s, option.value) : -1;
            if (style < 0) {
                o.result = CommandLineUsage;
                return o;
            }
            o.cursorStyle = style;
            break;
        }
        case L'I':
            o.result = CommandLineInstall;
            return o;
        default:
            o.result = CommandLineUsage;
            return o;
        }
        cursor = option.letter;
    }
    return o;
}

void CheckScanner(const std::wstring& original)
{
    // The scanner gets its own heap copy, so that ASan sees any read beyond the terminator.
    std::vector<wchar_t> line(original.begin(), original.end());
    line.push_back(L'\0');
    const wchar_t* begin = line.data();
    const wchar_t* end = begin + original.size();  // the terminator

    const wchar_t* cursor = begin;
    size_t modelCursor = 0;
    for (int steps = 0;; ++steps) {
        FUZZ_CHECK(steps <= static_cast<int>(original.size()) + 1, "scanner does not advance");
        const wchar_t* value = reinterpret_cast<const wchar_t*>(1);
        const wchar_t* letter = NextOption(cursor, &value);
        ModelOption model;
        const bool found = ModelNextOption(original, modelCursor, &model);
        FUZZ_CHECK((letter != nullptr) == found, "option found %d, model %d at index %zu",
                   letter != nullptr, found, modelCursor);
        if (!found) {
            FUZZ_CHECK(value == nullptr, "value set without an option");
            break;
        }
        FUZZ_CHECK(letter > begin && letter <= end, "letter outside the string");
        FUZZ_CHECK(static_cast<size_t>(letter - begin) == model.letter,
                   "letter at index %td, model %zu", letter - begin, model.letter);
        FUZZ_CHECK((value != nullptr) == model.hasValue, "value present %d, model %d",
                   value != nullptr, model.hasValue);
        if (value != nullptr) {
            FUZZ_CHECK(value > letter && value < end, "value outside the token");
            FUZZ_CHECK(static_cast<size_t>(value - begin) == model.value,
                       "value at index %td, model %zu", value - begin, model.value);
        }
        cursor = letter;
        modelCursor = model.letter;
    }
    FUZZ_CHECK(std::wstring(begin) == original, "the scanner changed the command line");

    const wchar_t* none = reinterpret_cast<const wchar_t*>(1);
    FUZZ_CHECK(NextOption(nullptr, &none) == nullptr && none == nullptr,
               "a null cursor yields an option");

    ServerOptions options;
    const CommandLineResult result = ParseCommandLine(begin, &options);
    FUZZ_CHECK(std::wstring(begin) == original, "the option switch changed the command line");
    const ModelOptions expected = ModelParse(original);
    FUZZ_CHECK(result == expected.result, "result %d, model %d", result, expected.result);
    FUZZ_CHECK(options.force8Bit == expected.force8Bit && options.rfbProtocol == expected.rfbProtocol &&
                   options.ignoreInput.Get() == expected.ignoreInput &&
                   options.ignoreKeyboard.Get() == expected.ignoreKeyboard &&
                   options.dropOldest == expected.dropOldest &&
                   options.holdOffWhenFull == expected.holdOffWhenFull &&
                   options.zrleEnabled == expected.zrleEnabled,
               "flags differ from the model");
    FUZZ_CHECK(options.disconnectSeconds == expected.disconnectSeconds,
               "disconnectSeconds %d, model %d", options.disconnectSeconds,
               expected.disconnectSeconds);
    FUZZ_CHECK(options.maxConnections == expected.maxConnections && options.maxConnections >= 1,
               "maxConnections %u, model %u", options.maxConnections, expected.maxConnections);
    FUZZ_CHECK(options.callViewer == expected.callViewer &&
                   (!expected.callViewer || (options.viewer.host == expected.viewerHost &&
                                             options.viewer.port == expected.viewerPort)),
               "viewer to call differs from the model");
    FUZZ_CHECK(options.withRepeaterId == expected.withRepeaterId &&
                   options.repeaterId == expected.repeaterId,
               "repeater id %u, model %u", options.repeaterId, expected.repeaterId);
    FUZZ_CHECK(options.webSocketPort == expected.webSocketPort, "webSocketPort %d, model %d",
               options.webSocketPort, expected.webSocketPort);
    FUZZ_CHECK(options.desktopName == expected.desktopName, "desktop name differs from the model");
    const int style = options.cursorStyle == CursorStyleDot ? 0
                      : options.cursorStyle == CursorStyleArrow ? 1 : 2;
    FUZZ_CHECK(style == expected.cursorStyle, "pointer style %d, model %d", style,
               expected.cursorStyle);
    FUZZ_CHECK(options.askUser == expected.askUser, "askUser differs from the model");
    const int tls = options.tlsMode == TlsRequired ? 1 : options.tlsMode == TlsOptional ? 2 : 0;
    FUZZ_CHECK(tls == expected.tlsMode, "tls mode %d, model %d", tls, expected.tlsMode);
    FUZZ_CHECK(std::wstring(options.webRoot) == expected.webRoot, "web folder differs from the model");
}

void CheckVersionText(const std::wstring& original)
{
    std::vector<wchar_t> text(original.begin(), original.end());
    text.push_back(L'\0');

    // Pieces between commas, empty ones skipped, as strtok cuts them.
    std::vector<int32_t> pieces;
    size_t i = 0;
    while (i < original.size() && pieces.size() < 3) {
        if (original[i] == L',') {
            ++i;
            continue;
        }
        const size_t comma = original.find(L',', i);
        const std::wstring piece = original.substr(i, comma == std::wstring::npos ? std::wstring::npos : comma - i);
        pieces.push_back(ModelDecimal(piece.c_str()));
        i = comma == std::wstring::npos ? original.size() : comma;
    }

    VersionInfo version;
    version.major = 111;
    version.minor = 222;
    version.build = 333;
    const bool complete = version.ApplyFileVersion(text.data());
    FUZZ_CHECK(complete == (pieces.size() == 3), "complete %d with %zu pieces", complete,
               pieces.size());
    const int32_t expected[3] = {pieces.size() > 0 ? pieces[0] : 111,
                                 pieces.size() > 1 ? pieces[1] : 222,
                                 pieces.size() > 2 ? pieces[2] : 333};
    FUZZ_CHECK(version.major == expected[0] && version.minor == expected[1] &&
                   version.build == expected[2],
               "numbers %d.%d.%d, model %d.%d.%d", version.major, version.minor, version.build,
               expected[0], expected[1], expected[2]);
    FUZZ_CHECK(std::wstring(text.data()) == original, "the version text was changed");

    wchar_t formatted[64];
    std::swprintf(formatted, 64, L"%d.%d.%d", expected[0], expected[1], expected[2]);
    FUZZ_CHECK(std::wstring(version.Format()) == formatted, "formatted text differs");

    FUZZ_CHECK(ReadDecimal(text.data()) == ModelDecimal(text.data()), "ReadDecimal %d, model %d",
               ReadDecimal(text.data()), ModelDecimal(text.data()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    InputReader in(data, size);
    const std::wstring text = MakeWide(&in);
    CheckScanner(text);
    CheckVersionText(text);
    return 0;
}
