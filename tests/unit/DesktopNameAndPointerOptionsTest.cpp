// -n and -p on the command line, and where the desktop name comes from when -n is not given.
#include <gtest/gtest.h>

#include <string>

#include "app/CommandLine.h"
#include "rfb/DesktopName.h"
#include "server/ServerOptions.h"

namespace {

std::string Narrow(const wchar_t* text)
{
    std::string out;
    for (; *text != L'\0'; ++text) {
        out += static_cast<char>(*text);
    }
    return out;
}

TEST(DesktopNameOption, NamesAndWhatFollowsThem)
{
    const struct {
        const wchar_t* commandLine;
        CommandLineResult result;
        const char* name;
        uint32 maxConnections;
    } cases[] = {
        {L"", CommandLineRun, "", 1},
        {L"-n=Panel7", CommandLineRun, "Panel7", 1},
        // A name may hold '-'; it runs to the next space, where the options go on.
        {L"-n=line-3-panel -m=2", CommandLineRun, "line-3-panel", 2},
        {L"/n Hall", CommandLineRun, "Hall", 1},
        {L"-n=\"Hall 2 - north\" -m=3", CommandLineRun, "Hall 2 - north", 3},
        {L"-n=\xE4rger\x20AC", CommandLineRun, "\xE4rger?", 1},
        {L"-n=first -n=second", CommandLineRun, "second", 1},
        {L"-n", CommandLineUsage, "", 1},
        {L"-n=", CommandLineUsage, "", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.commandLine));
        ServerOptions options;
        EXPECT_EQ(ParseCommandLine(c.commandLine, &options), c.result);
        EXPECT_STREQ(options.desktopName, c.name);
        EXPECT_EQ(options.maxConnections, c.maxConnections);
    }
}

TEST(DesktopNameOption, LongNameIsCut)
{
    std::wstring line = L"-n=" + std::wstring(400, L'x');
    ServerOptions options;
    EXPECT_EQ(ParseCommandLine(line.c_str(), &options), CommandLineRun);
    EXPECT_EQ(std::string(options.desktopName), std::string(DesktopNameMax, 'x'));
}

TEST(PointerOption, Styles)
{
    const struct {
        const wchar_t* commandLine;
        CommandLineResult result;
        CursorStyle style;
    } cases[] = {
        {L"", CommandLineRun, CursorStyleDot},
        {L"-p=arrow", CommandLineRun, CursorStyleArrow},
        {L"-p=none -m=2", CommandLineRun, CursorStyleNone},
        {L"-p=arrow -p=dot", CommandLineRun, CursorStyleDot},
        {L"/p dot", CommandLineRun, CursorStyleDot},
        {L"-p=arrows", CommandLineUsage, CursorStyleDot},
        {L"-p=", CommandLineUsage, CursorStyleDot},
        {L"-p", CommandLineUsage, CursorStyleDot},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.commandLine));
        ServerOptions options;
        EXPECT_EQ(ParseCommandLine(c.commandLine, &options), c.result);
        EXPECT_EQ(options.cursorStyle, c.style);
    }
}

TEST(DesktopName, ConfiguredNameComesFirst)
{
    char name[DesktopNameMax + 1];
    ChooseDesktopName("Panel 7", name, sizeof name);
    EXPECT_STREQ(name, "Panel 7");

    char small[4];
    ChooseDesktopName("Panel 7", small, sizeof small);
    EXPECT_STREQ(small, "Pan");
}

}  // namespace
