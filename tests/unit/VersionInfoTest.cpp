#include "ui/VersionInfo.h"

#include <gtest/gtest.h>

#include <string>

#include "ui/DecimalText.h"

TEST(DecimalText, ReadsLeadingSignedNumber)
{
    const struct {
        const wchar_t* text;
        int32 value;
    } cases[] = {
        {L"0", 0},
        {L"42", 42},
        {L"  \t\n 7", 7},
        {L"+9", 9},
        {L"-12", -12},
        {L"12abc", 12},
        {L"3 4", 3},
        {L"", 0},
        {L"abc", 0},
        {L"-", 0},
        {L"+-3", 0},
        {L"- 3", 0},
        {L"= 3", 0},
        {L"2147483647", 2147483647},
        {L"2147483648", 2147483647},
        {L"-2147483648", -2147483647 - 1},
        {L"-2147483649", -2147483647 - 1},
        {L"99999999999999999999999", 2147483647},
        {L"000000000000000000000017", 17},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.text)));
        EXPECT_EQ(ReadDecimal(c.text), c.value);
    }
    EXPECT_EQ(ReadDecimal(nullptr), 0);
}

TEST(VersionInfo, FileVersionTable)
{
    // Fields start from 1, 2, 3 so that a piece that was not reached shows as kept.
    const struct {
        const wchar_t* text;
        bool result;
        int32 major, minor, build;
        const wchar_t* formatted;
    } cases[] = {
        {L"4, 0, 0, 1", true, 4, 0, 0, L"4.0.0"},
        {L"10,2,33", true, 10, 2, 33, L"10.2.33"},
        {L"7, 1", false, 7, 1, 3, L"7.1.3"},
        {L"9", false, 9, 2, 3, L"9.2.3"},
        {L"", false, 1, 2, 3, L"1.2.3"},
        {L",,,", false, 1, 2, 3, L"1.2.3"},
        // Empty pieces are skipped, so the numbers close up.
        {L"5,,6,,7", true, 5, 6, 7, L"5.6.7"},
        {L",8,9,10,", true, 8, 9, 10, L"8.9.10"},
        // Only commas separate: dots and blanks end a number but not a piece.
        {L"6.1.7601.1", false, 6, 2, 3, L"6.2.3"},
        {L"4 0 0 1", false, 4, 2, 3, L"4.2.3"},
        {L"x, y, z", true, 0, 0, 0, L"0.0.0"},
        {L"-1, +2, 3beta", true, -1, 2, 3, L"-1.2.3"},
        {L"2147483648, 0, 0", true, 2147483647, 0, 0, L"2147483647.0.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.text)));
        VersionInfo info;
        info.major = 1;
        info.minor = 2;
        info.build = 3;
        EXPECT_EQ(info.ApplyFileVersion(c.text), c.result);
        EXPECT_EQ(info.major, c.major);
        EXPECT_EQ(info.minor, c.minor);
        EXPECT_EQ(info.build, c.build);
        EXPECT_EQ(std::wstring(info.Format()), c.formatted);
    }
}

// A later translation's text overwrites what an earlier one set, also partly.
TEST(VersionInfo, LaterTextOverwrites)
{
    VersionInfo info;
    EXPECT_TRUE(info.ApplyFileVersion(L"4, 0, 0, 1"));
    EXPECT_FALSE(info.ApplyFileVersion(L"5, 6"));
    EXPECT_EQ(std::wstring(info.Format()), L"5.6.0");
}

TEST(VersionInfo, FormatBeforeReadIsZero)
{
    VersionInfo info;
    EXPECT_EQ(std::wstring(info.Format()), L"0.0.0");
}
