// Cut text between RFB's Latin-1 and the clipboard's wide characters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rfb/CutText.h"

namespace {

struct NarrowCase {
    const char* name;
    std::vector<uint32_t> units;  // as a clipboard backend hands them over
    std::string latin1;
};

class WideToCutTextTest : public ::testing::TestWithParam<NarrowCase> {};

TEST_P(WideToCutTextTest, KeepsLatin1AndMarksTheRest)
{
    const NarrowCase& c = GetParam();
    std::wstring wide;
    for (uint32_t u : c.units) wide.push_back(static_cast<wchar_t>(u));
    std::vector<uint8> out(wide.size() + 1, 0xAA);
    const uint32 used = WideToCutText(wide.data(), static_cast<uint32>(wide.size()), out.data());
    EXPECT_EQ(std::string(out.begin(), out.begin() + used), c.latin1);
    EXPECT_EQ(out[wide.size()], 0xAA);  // nothing written past the room promised
}

INSTANTIATE_TEST_SUITE_P(
    Texts, WideToCutTextTest,
    ::testing::Values(
        NarrowCase{"Empty", {}, ""},
        NarrowCase{"Latin1Edges",
                   {0x01, 'A', '\n', 0x7F, 0x80, 0xE9, 0xFF},
                   "\x01" "A\n\x7F\x80\xE9\xFF"},
        NarrowCase{"JustAbove", {0x100, 'b'}, "?b"},
        NarrowCase{"EuroSign", {'5', 0x20AC}, "5?"},
        NarrowCase{"SurrogatePairIsOneCharacter", {'a', 0xD83D, 0xDE00, 'z'}, "a?z"},
        NarrowCase{"LoneHighSurrogateAtEnd", {'a', 0xD83D}, "a?"},
        NarrowCase{"LoneHighThenLatin1", {0xD83D, 'q'}, "?q"},
        NarrowCase{"LoneLowSurrogate", {0xDE00, 'q'}, "?q"},
        NarrowCase{"BeyondTheBasicPlane", {0x1F600, '!'}, "?!"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CutTextToWide, EveryByteIsItsOwnCharacter)
{
    std::vector<uint8> all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<uint8>(b));
    std::vector<wchar_t> wide(all.size());
    CutTextToWide(all.data(), static_cast<uint32>(all.size()), wide.data());
    for (int b = 0; b < 256; ++b)
        EXPECT_EQ(static_cast<uint32_t>(wide[b]), static_cast<uint32_t>(b));
    // And back unchanged.
    std::vector<uint8> back(all.size());
    EXPECT_EQ(WideToCutText(wide.data(), static_cast<uint32>(wide.size()), back.data()), 256u);
    EXPECT_EQ(back, all);
}

}  // namespace
