// What a viewer's typing becomes on the device, read back from the input log as the device's
// keyboard would turn the injected keys into letters.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/Process.h"
#include "support/RfbTestClient.h"
#include "support/ServerProcess.h"

namespace {

using testsupport::RfbTestClient;
using testsupport::ServerProcess;
using testsupport::TempDir;

// The letters the logged key presses type on a US keyboard whose Caps Lock starts as given:
// a letter key types its capital when exactly one of Shift and Caps Lock is on.
std::string TypedLetters(const std::string& logPath, bool capsLock)
{
    std::ifstream in(logPath);
    std::string line, typed;
    bool shiftL = false, shiftR = false;
    while (std::getline(in, line)) {
        unsigned vk = 0;
        char direction[8] = {};
        if (std::sscanf(line.c_str(), "key vk=0x%x scan=%*s %7s", &vk, direction) != 2) continue;
        const bool down = std::string(direction) == "down";
        if (vk == 0x10 || vk == 0xA0) shiftL = down;  // Shift acts on the left key
        if (vk == 0xA1) shiftR = down;
        if (vk == 0x14 && down) capsLock = !capsLock;
        if (down && vk >= 'A' && vk <= 'Z')
            typed += char((shiftL || shiftR) != capsLock ? vk : vk + ('a' - 'A'));
    }
    return typed;
}

class CapsLock : public ::testing::TestWithParam<bool> {};

TEST_P(CapsLock, TheViewersLettersArriveAsTyped)
{
    const bool on = GetParam();
    TempDir dir;
    const std::string log = dir.Path() + "/input.log";
    ServerProcess server("virtual", {{"VTS_INPUT_LOG", log}, {"VTS_CAPS_LOCK", on ? "on" : "off"}});
    ASSERT_TRUE(server.Start());
    RfbTestClient viewer;
    ASSERT_TRUE(viewer.Connect(server.Port()) && viewer.Handshake());
    // "aAbB", and a Shift the viewer holds itself around "c".
    for (uint32_t keysym : {'a', 'A', 'b', 'B'}) {
        ASSERT_TRUE(viewer.SendKeyEvent(true, keysym));
        ASSERT_TRUE(viewer.SendKeyEvent(false, keysym));
    }
    ASSERT_TRUE(viewer.SendKeyEvent(true, 0xFFE1));
    ASSERT_TRUE(viewer.SendKeyEvent(true, 'C'));
    ASSERT_TRUE(viewer.SendKeyEvent(false, 'C'));
    ASSERT_TRUE(viewer.SendKeyEvent(false, 0xFFE1));
    // The update comes after every key event before it has been handled.
    ASSERT_TRUE(viewer.SendFullUpdateRequest(false));
    ASSERT_TRUE(viewer.ReadUpdate());
    EXPECT_EQ(TypedLetters(log, on), "aAbBC");
}

// For each character asked of the layout, the keys pressed for it, as "vk" with the held
// modifiers after it ("0x51 ctrl alt"), or "none" when the layout had no key for it.
std::vector<std::string> KeysPerCharacter(const std::string& logPath)
{
    std::ifstream in(logPath);
    std::string line;
    std::vector<std::string> typed;
    bool shift = false, control = false, alt = false;
    while (std::getline(in, line)) {
        if (line.rfind("char ", 0) == 0) {
            typed.push_back(line.find(" none") != std::string::npos ? "none" : "");
            continue;
        }
        unsigned vk = 0;
        char direction[8] = {};
        if (std::sscanf(line.c_str(), "key vk=0x%x scan=%*s %7s", &vk, direction) != 2) continue;
        const bool down = std::string(direction) == "down";
        if (vk == 0x10) shift = down;
        else if (vk == 0x11) control = down;
        else if (vk == 0x12) alt = down;
        else if (down && !typed.empty()) {
            char text[32];
            std::snprintf(text, sizeof text, "0x%02x%s%s%s", vk, shift ? " shift" : "",
                          control ? " ctrl" : "", alt ? " alt" : "");
            typed.back() += text;
        }
    }
    return typed;
}

struct LayoutCase {
    const char* layout;
    std::vector<std::string> expected;  // for a, A, @, a umlaut, e acute, sharp s, euro, backslash, ^
};

class Layout : public ::testing::TestWithParam<LayoutCase> {};

// Typed as the device's own layout types each character, Latin-1 and Unicode keysyms alike;
// what it has no key for does not arrive (German types ^ only by a dead key).
TEST_P(Layout, CharactersArriveAsTheLayoutTypesThem)
{
    TempDir dir;
    const std::string log = dir.Path() + "/input.log";
    ServerProcess server("virtual", {{"VTS_INPUT_LOG", log}, {"VTS_KEYBOARD", GetParam().layout}});
    ASSERT_TRUE(server.Start());
    RfbTestClient viewer;
    ASSERT_TRUE(viewer.Connect(server.Port()) && viewer.Handshake());
    for (uint32_t keysym : {0x61u, 0x41u, 0x40u, 0xE4u, 0x10000E9u, 0xDFu, 0x20ACu, 0x5Cu, 0x5Eu}) {
        ASSERT_TRUE(viewer.SendKeyEvent(true, keysym));
        ASSERT_TRUE(viewer.SendKeyEvent(false, keysym));
    }
    ASSERT_TRUE(viewer.SendFullUpdateRequest(false));
    ASSERT_TRUE(viewer.ReadUpdate());
    EXPECT_EQ(KeysPerCharacter(log), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, Layout,
    ::testing::Values(
        LayoutCase{"us", {"0x41", "0x41 shift", "0x32 shift", "none", "none", "none", "none", "0xdc",
                          "0x36 shift"}},
        LayoutCase{"de", {"0x41", "0x41 shift", "0x51 ctrl alt", "0xde", "none", "0xdb",
                          "0x45 ctrl alt", "0xdb ctrl alt", "none"}}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.layout); });

INSTANTIATE_TEST_SUITE_P(Toggle, CapsLock, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "On" : "Off";
                         });

}  // namespace
