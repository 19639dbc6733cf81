// What a viewer's typing becomes on the device, read back from the input log as the device's
// keyboard would turn the injected keys into letters.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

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

INSTANTIATE_TEST_SUITE_P(Toggle, CapsLock, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "On" : "Off";
                         });

}  // namespace
