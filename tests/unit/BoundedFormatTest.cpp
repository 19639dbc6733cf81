// Formatting into a fixed buffer ends inside the buffer with a terminator whatever the text's
// length; on the device build this runs on the C runtime's counted _vsnprintf/_vsnwprintf,
// which leave a text of exactly the buffer's size unterminated.
#include "platform/BoundedFormat.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct FormatCase {
    const char* name;
    uint32 size;
    const char* argument;
    bool whole;
    const char* text;  // what the buffer holds afterwards
};

const FormatCase Cases[] = {
    {"short", 8, "abc", true, "<abc>"},
    {"one place to spare", 8, "abcde", true, "<abcde>"},
    {"exactly the size", 8, "abcdef", false, "<abcdef"},
    {"longer", 8, "abcdefghijkl", false, "<abcdef"},
    {"room for the terminator only", 1, "abc", false, ""},
    {"empty text", 8, "", true, "<>"},
};

}  // namespace

TEST(BoundedFormat, TextIsCutShortAndTerminatedInsideTheBuffer)
{
    for (const FormatCase& c : Cases) {
        SCOPED_TRACE(c.name);
        char narrow[16];
        std::string(sizeof narrow, '#').copy(narrow, sizeof narrow);
        EXPECT_EQ(FormatBounded(narrow, c.size, "<%s>", c.argument), c.whole);
        EXPECT_EQ(std::string(narrow), c.text);
        EXPECT_EQ(narrow[c.size], '#') << "written past the buffer";

        wchar_t wide[16];
        std::wstring(16, L'#').copy(wide, 16);
        const std::wstring argument(c.argument, c.argument + std::string(c.argument).size());
        EXPECT_EQ(FormatBoundedWide(wide, c.size, L"<%ls>", argument.c_str()), c.whole);
        EXPECT_EQ(std::wstring(wide), std::wstring(c.text, c.text + std::string(c.text).size()));
        EXPECT_EQ(wide[c.size], L'#') << "written past the buffer";
    }
}

TEST(BoundedFormat, NoBufferIsLeftAlone)
{
    char narrow[2] = {'#', '#'};
    EXPECT_FALSE(FormatBounded(narrow, 0, "%d", 1));
    EXPECT_EQ(narrow[0], '#');
    wchar_t wide[2] = {L'#', L'#'};
    EXPECT_FALSE(FormatBoundedWide(wide, 0, L"%d", 1));
    EXPECT_EQ(wide[0], L'#');
}
