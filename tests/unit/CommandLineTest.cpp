#include "app/CommandLine.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Expected {
    CommandLineResult result;
    bool force8Bit;
    bool ignoreInput;
    bool ignoreKeyboard;
    int32 disconnectSeconds;
    bool rfbProtocol;
    uint32 maxConnections;
    bool dropOldest;
    bool holdOffWhenFull;
    bool zrleEnabled;
};

struct Case {
    const wchar_t* commandLine;
    Expected expected;
};

const Expected Defaults = {CommandLineRun, false, false, false, 0, false, 1, false, true, true};

Expected With(Expected e, void (*change)(Expected&))
{
    change(e);
    return e;
}

Expected Usage(Expected e = Defaults)
{
    e.result = CommandLineUsage;
    return e;
}

Expected Install(Expected e = Defaults)
{
    e.result = CommandLineInstall;
    return e;
}

Expected Max(uint32 n, Expected e = Defaults)
{
    e.maxConnections = n;
    return e;
}

Expected Disconnect(int32 seconds, Expected e = Defaults)
{
    e.disconnectSeconds = seconds;
    return e;
}

std::string Narrow(const wchar_t* text)
{
    std::string s;
    for (; *text; ++text)
        s += *text < 0x80 ? static_cast<char>(*text) : '?';
    return s;
}

}  // namespace

TEST(CommandLine, OptionTable)
{
    const Case cases[] = {
        {L"", Defaults},
        {L"   ", Defaults},
        {L"plain words", Defaults},
        {L"-8", With(Defaults, [](Expected& e) { e.force8Bit = true; })},
        {L"-i", With(Defaults, [](Expected& e) { e.ignoreInput = true; })},
        {L"-k", With(Defaults, [](Expected& e) { e.ignoreKeyboard = true; })},
        {L"-v", With(Defaults, [](Expected& e) { e.rfbProtocol = true; })},
        {L"-x", With(Defaults, [](Expected& e) { e.dropOldest = true; })},
        {L"-l", With(Defaults, [](Expected& e) { e.holdOffWhenFull = false; })},
        {L"-z", With(Defaults, [](Expected& e) { e.zrleEnabled = false; })},
        {L"/z", With(Defaults, [](Expected& e) { e.zrleEnabled = false; })},
        // Only the first character of a token is the letter.
        {L"-ik", With(Defaults, [](Expected& e) { e.ignoreInput = true; })},
        // An introducer counts anywhere, also inside a word.
        {L"abc-v", With(Defaults, [](Expected& e) { e.rfbProtocol = true; })},

        {L"-m=3", Max(3)},
        {L"-m 3", Max(3)},
        {L"/m=3", Max(3)},
        {L"-m=  3", Max(3)},
        {L"-m=0", Max(1)},
        {L"-m=1", Max(1)},
        {L"-m=2", Max(2)},
        // Only one separator is skipped: the value text "= 3" reads as 0.
        {L"-m = 3", Max(1)},
        // Tabs are not skipped as separators, but the number reader skips them.
        {L"-m=\t4", Max(4)},
        {L"-m=+5", Max(5)},
        {L"-m=7x", Max(7)},
        // The minus ends the token, so m has no value; then -4 is an unknown option.
        {L"-m=-4", Usage()},
        {L"-m", Defaults},
        {L"-m=", Defaults},
        {L"-m=3 -m", Max(3)},
        {L"-m=3 -m=", Max(3)},
        {L"-m=5 -m=2", Max(2)},
        {L"-m=2-x", With(Max(2), [](Expected& e) { e.dropOldest = true; })},
        {L"-m=99999999999", Max(2147483647)},

        {L"-d=30", Disconnect(30)},
        {L"-d 30", Disconnect(30)},
        {L"-d=abc", Disconnect(0)},
        {L"-d=5 -d", Disconnect(5)},
        {L"-d=5 -d=", Disconnect(5)},
        {L"-d=5 -d=0", Disconnect(0)},
        {L"-d=99999999999", Disconnect(2147483647)},

        // Letters that are not options show the usage; earlier options no longer matter.
        {L"-h", Usage()},
        {L"-?", Usage()},
        {L"-D=5", Usage()},
        {L"-M=5", Usage()},
        {L"-V", Usage()},
        {L"-X", Usage()},
        {L"-K", Usage()},
        {L"-Z", Usage()},
        {L"-", Usage()},
        {L"-v -", Usage(With(Defaults, [](Expected& e) { e.rfbProtocol = true; }))},
        {L"--x", Usage()},
        {L"- x", Usage()},
        {L"-x -h", Usage(With(Defaults, [](Expected& e) { e.dropOldest = true; }))},
        {L"-h -x", Usage()},

        // Install stops parsing; what came before is taken along only by the started copy.
        {L"-I", Install()},
        {L"/I", Install()},
        {L"-m=2 -I -x", Install(Max(2))},
        {L"-I -h", Install()},

        {L"-8 -i -k -d=10 -v -m=4 -x -l -z",
         {CommandLineRun, true, true, true, 10, true, 4, true, false, false}},
        {L"/8/i/k/d=10/v/m=4/x/l/z",
         {CommandLineRun, true, true, true, 10, true, 4, true, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("command line \"" + Narrow(c.commandLine) + "\"");
        ServerOptions options;
        std::wstring before(c.commandLine);
        const Expected& e = c.expected;
        EXPECT_EQ(ParseCommandLine(c.commandLine, &options), e.result);
        EXPECT_EQ(c.commandLine, before);
        if (e.result == CommandLineUsage)
            continue;  // the program ends there; the fields are of no use
        EXPECT_EQ(options.force8Bit, e.force8Bit);
        EXPECT_EQ(options.ignoreInput.Get(), e.ignoreInput);
        EXPECT_EQ(options.ignoreKeyboard.Get(), e.ignoreKeyboard);
        EXPECT_EQ(options.disconnectSeconds, e.disconnectSeconds);
        EXPECT_EQ(options.rfbProtocol, e.rfbProtocol);
        EXPECT_EQ(options.maxConnections, e.maxConnections);
        EXPECT_EQ(options.dropOldest, e.dropOldest);
        EXPECT_EQ(options.holdOffWhenFull, e.holdOffWhenFull);
        EXPECT_EQ(options.zrleEnabled, e.zrleEnabled);
    }
}

// The WebSocket port: a port number or off; other options go on around it.
TEST(CommandLine, WebSocketPort)
{
    const struct {
        const wchar_t* commandLine;
        int32 port;
    } cases[] = {
        {L"", 0},
        {L"-w=5959", 5959},
        {L"/w 80", 80},
        {L"-w=1", 1},
        {L"-w=65535", 65535},
        {L"-w=65536", 0},
        {L"-w=0", 0},
        {L"-w=abc", 0},
        {L"-w", 0},
        {L"-w=", 0},
        {L"-w=5959 -w", 5959},
        {L"-w=5959 -w=0", 0},
        {L"-w=99999999999", 0},
        {L"-v -w=6080 -m=2", 6080},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.commandLine));
        ServerOptions options;
        EXPECT_EQ(ParseCommandLine(c.commandLine, &options), CommandLineRun);
        EXPECT_EQ(options.webSocketPort, c.port);
    }
    ServerOptions options;
    ParseCommandLine(L"-v -w=6080 -m=2", &options);
    EXPECT_TRUE(options.rfbProtocol);
    EXPECT_EQ(options.maxConnections, 2u);
}

// The web folder runs to the next blank (or between quotes): its '-', '/' and '\\' start
// no option, and the options after it still count.
TEST(CommandLine, WebFolder)
{
    const struct {
        const wchar_t* commandLine;
        CommandLineResult result;
        const wchar_t* folder;
        int32 port;
        bool rfbProtocol;
    } cases[] = {
        {L"-web=/usr/share/novnc -w=6080", CommandLineRun, L"/usr/share/novnc", 6080, false},
        {L"-w=6080 /web \\windows\\no-vnc -v", CommandLineRun, L"\\windows\\no-vnc", 6080, true},
        {L"-web=\"\\Hard Disk\\novnc\" -v", CommandLineRun, L"\\Hard Disk\\novnc", 0, true},
        {L"-web=", CommandLineUsage, L"", 0, false},
        {L"-web", CommandLineUsage, L"", 0, false},
        {L"-webroot", CommandLineUsage, L"", 0, false},
        {L"-web=\"unclosed", CommandLineUsage, L"", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.commandLine));
        ServerOptions options;
        EXPECT_EQ(ParseCommandLine(c.commandLine, &options), c.result);
        EXPECT_EQ(std::wstring(options.webRoot), std::wstring(c.folder));
        EXPECT_EQ(options.webSocketPort, c.port);
        EXPECT_EQ(options.rfbProtocol, c.rfbProtocol);
    }
    ServerOptions options;
    std::wstring tooLong = L"-web=" + std::wstring(ServerOptions::WebRootSize, L'a');
    EXPECT_EQ(ParseCommandLine(tooLong.c_str(), &options), CommandLineUsage);
}

TEST(CommandLine, EncryptionAndTheAcceptPrompt)
{
    struct TlsCase {
        const wchar_t* commandLine;
        CommandLineResult result;
        TlsMode mode;
        bool askUser;
    };
    const TlsCase cases[] = {
        {L"", CommandLineRun, TlsOff, false},
        {L"-tls", CommandLineRun, TlsRequired, false},
        {L"/tls -v", CommandLineRun, TlsRequired, false},
        {L"-tls=optional", CommandLineRun, TlsOptional, false},
        {L"-tls=optional -q", CommandLineRun, TlsOptional, true},
        {L"-q -tls", CommandLineRun, TlsRequired, true},
        {L"-tls=required", CommandLineUsage, TlsOff, false},
        {L"-tls=optionalx", CommandLineUsage, TlsOff, false},
        {L"-t", CommandLineUsage, TlsOff, false},
        {L"-tl", CommandLineUsage, TlsOff, false},
    };
    for (const TlsCase& c : cases) {
        SCOPED_TRACE(Narrow(c.commandLine));
        ServerOptions options;
        ASSERT_EQ(ParseCommandLine(c.commandLine, &options), c.result);
        if (c.result == CommandLineRun) {
            EXPECT_EQ(options.tlsMode, c.mode);
            EXPECT_EQ(options.askUser, c.askUser);
        }
    }
}

TEST(CommandLine, NextOptionPointsIntoTheString)
{
    const wchar_t* line = L"x -m = 3 /d=  5-k\t-";
    const wchar_t* value = line;

    const wchar_t* letter = NextOption(line, &value);
    ASSERT_EQ(letter, line + 3);
    ASSERT_EQ(value, line + 5);  // "= 3 ...": one separator skipped, then spaces
    EXPECT_EQ(std::wstring(value), L"= 3 /d=  5-k\t-");

    letter = NextOption(letter, &value);
    ASSERT_EQ(letter, line + 10);
    EXPECT_EQ(value, line + 14);  // the value text runs on past its token

    letter = NextOption(letter, &value);
    ASSERT_EQ(letter, line + 16);
    EXPECT_EQ(value, nullptr);

    letter = NextOption(letter, &value);  // a trailing introducer: its letter is the NUL
    ASSERT_EQ(letter, line + 19);
    EXPECT_EQ(*letter, L'\0');
    EXPECT_EQ(value, nullptr);

    value = line;
    EXPECT_EQ(NextOption(letter, &value), nullptr);
    EXPECT_EQ(value, nullptr);
    value = line;
    EXPECT_EQ(NextOption(nullptr, &value), nullptr);
    EXPECT_EQ(value, nullptr);
}

// A separator in the letter's own place gives no value; a value cannot start at the token end.
TEST(CommandLine, NoValueCases)
{
    const wchar_t* cases[] = {L"-m", L"-m=", L"-m=   ", L"-m= -x", L"-=5", L"- 5", L"-m-5"};
    for (const wchar_t* line : cases) {
        SCOPED_TRACE(Narrow(line));
        const wchar_t* value = line;
        ASSERT_NE(NextOption(line, &value), nullptr);
        EXPECT_EQ(value, nullptr);
    }
}

TEST(CommandLine, CallingAViewerAndTheRepeaterId)
{
    struct CallCase {
        const wchar_t* commandLine;
        CommandLineResult result;
        bool callViewer;
        const char* host;
        uint16 port;
        bool withRepeaterId;
        uint32 repeaterId;
        bool ignoreInput;
    };
    const CallCase cases[] = {
        {L"-c=viewer", CommandLineRun, true, "viewer", 5500, false, 0, false},
        {L"-c viewer:5501", CommandLineRun, true, "viewer", 5501, false, 0, false},
        // A host name may hold '-': it does not start an option.
        {L"-c=service-pc.plant -v", CommandLineRun, true, "service-pc.plant", 5500, false, 0,
         false},
        {L"-c=10.1.2.3:65535 -id=42", CommandLineRun, true, "10.1.2.3", 65535, true, 42, false},
        {L"-id=7", CommandLineRun, false, "", 5500, true, 7, false},
        {L"-i", CommandLineRun, false, "", 5500, false, 0, true},
        {L"-c", CommandLineUsage, false, "", 5500, false, 0, false},
        {L"-c=", CommandLineUsage, false, "", 5500, false, 0, false},
        {L"-c=viewer:0", CommandLineUsage, false, "", 5500, false, 0, false},
        {L"-c=viewer:65536", CommandLineUsage, false, "", 5500, false, 0, false},
        {L"-c=viewer:", CommandLineUsage, false, "", 5500, false, 0, false},
        {L"-c=bad!host", CommandLineUsage, false, "", 5500, false, 0, false},
        {L"-c=h\u00e9te", CommandLineUsage, false, "", 5500, false, 0, false},
        {L"-id", CommandLineUsage, false, "", 5500, false, 0, false},
        {L"-id=x", CommandLineUsage, false, "", 5500, false, 0, false},
    };
    for (const CallCase& c : cases) {
        SCOPED_TRACE(Narrow(c.commandLine));
        ServerOptions options;
        EXPECT_EQ(ParseCommandLine(c.commandLine, &options), c.result);
        if (c.result != CommandLineRun)
            continue;
        EXPECT_EQ(options.callViewer, c.callViewer);
        if (c.callViewer) {
            EXPECT_STREQ(options.viewer.host, c.host);
            EXPECT_EQ(options.viewer.port, c.port);
        }
        EXPECT_EQ(options.withRepeaterId, c.withRepeaterId);
        EXPECT_EQ(options.repeaterId, c.repeaterId);
        EXPECT_EQ(options.ignoreInput.Get(), c.ignoreInput);
    }
}
