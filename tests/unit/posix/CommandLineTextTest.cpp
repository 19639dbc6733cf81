#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/InstallSwitch.h"
#include "app/posix/CommandLineText.h"

namespace {

std::wstring Joined(const std::vector<const char*>& args)
{
    wchar_t* text = JoinArguments(static_cast<int>(args.size()), args.data());
    std::wstring result = text != nullptr ? text : L"<null>";
    delete[] text;
    return result;
}

TEST(CommandLineText, JoinsWithOneBlankAndKeepsEveryByte)
{
    EXPECT_EQ(Joined({}), L"");
    EXPECT_EQ(Joined({"-m=2", "-I", "-x"}), L"-m=2 -I -x");
    EXPECT_EQ(Joined({"-m= 3", ""}), L"-m= 3 ");

    const char* high[] = {"\xC3\xA4\xFF"};
    wchar_t* text = JoinArguments(1, high);
    ASSERT_NE(text, nullptr);
    char narrow[8];
    ASSERT_TRUE(NarrowCommandLine(text, narrow, sizeof narrow));
    EXPECT_STREQ(narrow, "\xC3\xA4\xFF");
    EXPECT_FALSE(NarrowCommandLine(text, narrow, 3)) << "no room for the NUL";
    delete[] text;
    EXPECT_FALSE(NarrowCommandLine(L"\x263A", narrow, sizeof narrow));
}

TEST(CommandLineText, CutsAtTheFirstDashIElseAtTheFirstSlashI)
{
    struct Case { const wchar_t* in; const wchar_t* out; };
    const Case cases[] = {
        {L"-I", L""},
        {L"-m=2 -I -x", L"-m=2 "},
        {L"-m=2  -I", L"-m=2  "},
        {L"/v /I -I", L"/v /I "},  // a "-I" anywhere wins over an earlier "/I"
        {L"-v /I -x", L"-v "},
        {L"-d=5-Ix", L"-d=5"},
        {L"-i -k", L"-i -k"},
        {L"-i", L"-i"},
        {L"", L""},
    };
    for (const Case& c : cases) {
        std::wstring text = c.in;
        CutAtInstallSwitch(&text[0]);
        EXPECT_EQ(std::wstring(text.c_str()), c.out) << std::wstring(c.in).size();
    }
}

TEST(CommandLineText, SplitAtEveryBlankJoinsBackToTheSameText)
{
    struct Case { const char* text; std::vector<std::string> pieces; };
    const Case cases[] = {
        {"", {}},
        {"-v", {"-v"}},
        {"-m=2 ", {"-m=2", ""}},
        {"-m=  3 -x", {"-m=", "", "3", "-x"}},
        {" ", {"", ""}},
        {"$(rm -rf x);`y`", {"$(rm", "-rf", "x);`y`"}},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        std::vector<char> buffer(text.begin(), text.end());
        buffer.push_back('\0');
        char* pieces[8];
        uint32 count = SplitAtBlanks(buffer.data(), pieces, 8);
        ASSERT_EQ(count, c.pieces.size()) << c.text;
        std::string rejoined;
        for (uint32 i = 0; i < count; ++i) {
            EXPECT_EQ(pieces[i], c.pieces[i]);
            rejoined += (i > 0 ? " " : "") + std::string(pieces[i]);
        }
        EXPECT_EQ(rejoined, text);
    }

    char many[] = "a b c d";
    char* two[2];
    EXPECT_EQ(SplitAtBlanks(many, two, 2), 4u) << "counts past the room it was given";
    EXPECT_STREQ(two[1], "b");
}

}  // namespace
