// Viewer input through an admitted connection into the host's virtual input device, whose
// record (VTS_INPUT_LOG) shows what reached the platform: pointer scaling, the ignore switches
// and the release of whatever a leaving viewer held down.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/ClientConnectionHarness.h"
#include "support/Environment.h"
#include "support/Process.h"
#include "support/RfbTestClient.h"

using testsupport::ClientConnectionHarness;
using testsupport::RfbTestClient;
using testsupport::ScopedEnvironment;

namespace {

class InputTest : public ::testing::Test {
protected:
    InputTest()
        : screen("VTS_SCREEN", std::string("virtual:800x600x16")),
          inputLog("VTS_INPUT_LOG", dir.Path() + "/input.log")
    {
        testsupport::SetStoredPassword("");
    }

    bool Connect(bool ignoreInput, bool ignoreKeyboard)
    {
        return harness->Connect(&client, "", [=](ServerOptions& options) {
            options.ignoreInput.Set(ignoreInput);
            options.ignoreKeyboard.Set(ignoreKeyboard);
        });
    }

    // Messages are handled in order: once the answer to a request is in, every event sent
    // before it has been injected.
    bool Sync()
    {
        return client.SendUpdateRequest(false, 0, 0, 8, 8) && client.ReadUpdate();
    }

    std::vector<std::string> Lines()
    {
        std::ifstream in(dir.Path() + "/input.log");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    testsupport::TempDir dir;
    ScopedEnvironment screen;
    ScopedEnvironment inputLog;
    std::unique_ptr<ClientConnectionHarness> harness{new ClientConnectionHarness()};
    RfbTestClient client;
};

struct SwitchCase {
    const char* name;
    bool ignoreInput;
    bool ignoreKeyboard;
    std::vector<std::string> expected;
};

class InputSwitchTest : public InputTest, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(InputSwitchTest, EventsReachThePlatformUnlessIgnored)
{
    const SwitchCase& c = GetParam();
    ASSERT_TRUE(Connect(c.ignoreInput, c.ignoreKeyboard));
    ASSERT_TRUE(client.SendKeyEvent(true, 'a'));
    ASSERT_TRUE(client.SendKeyEvent(false, 'a'));
    // The last pixel of an 800 x 600 screen: 799 x 65535 / 800 and 599 x 65535 / 600.
    ASSERT_TRUE(client.SendPointerEvent(0, 799, 599));
    ASSERT_TRUE(client.SendPointerEvent(1, 799, 599));
    ASSERT_TRUE(client.SendPointerEvent(0, 799, 599));
    // Ignored events are still read in full: the request behind them is answered.
    ASSERT_TRUE(Sync());
    EXPECT_EQ(Lines(), c.expected);
}

// The character is asked of the layout once, at the press.
const std::vector<std::string> KeyLines = {"char U+0061", "key vk=0x41 scan=0x1e down",
                                           "key vk=0x41 scan=0x1e up"};
const std::vector<std::string> PointerLines = {"mouse flags=0x8001 x=65494 y=65480",
                                               "mouse flags=0x8002 x=65494 y=65480",
                                               "mouse flags=0x8004 x=65494 y=65480"};

std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

INSTANTIATE_TEST_SUITE_P(Switches, InputSwitchTest,
                         ::testing::Values(SwitchCase{"None", false, false, Join(KeyLines, PointerLines)},
                                           SwitchCase{"Keyboard", false, true, PointerLines},
                                           SwitchCase{"Input", true, false, {}},
                                           SwitchCase{"Both", true, true, {}}),
                         [](const ::testing::TestParamInfo<SwitchCase>& info) {
                             return info.param.name;
                         });

TEST_F(InputTest, IgnoreInputFromTheServerActsOnTheNextEvent)
{
    ASSERT_TRUE(Connect(false, false));
    ASSERT_TRUE(client.SendPointerEvent(0, 400, 300));
    ASSERT_TRUE(Sync());
    ASSERT_TRUE(harness->WithConnection([](ClientConnection& c) { c.SetIgnoreInput(true); }));
    ASSERT_TRUE(client.SendPointerEvent(0, 10, 10));
    ASSERT_TRUE(client.SendKeyEvent(true, 'a'));
    ASSERT_TRUE(Sync());
    EXPECT_EQ(Lines(), (std::vector<std::string>{"mouse flags=0x8001 x=32808 y=32822"}));
}

TEST_F(InputTest, PositionsBeyondTheScreenCountAsItsLastPixel)
{
    ASSERT_TRUE(Connect(false, false));
    // 65535 x 65535 does not fit in 32 signed bits.
    ASSERT_TRUE(client.SendPointerEvent(0, 65535, 65535));
    ASSERT_TRUE(Sync());
    EXPECT_EQ(Lines(), (std::vector<std::string>{"mouse flags=0x8001 x=65494 y=65480"}));
}

TEST_F(InputTest, WhatALeavingViewerHeldDownIsReleased)
{
    ASSERT_TRUE(Connect(false, false));
    ASSERT_TRUE(client.SendKeyEvent(true, 'c'));
    ASSERT_TRUE(client.SendKeyEvent(false, 'c'));
    ASSERT_TRUE(client.SendKeyEvent(true, 'b'));
    ASSERT_TRUE(client.SendKeyEvent(true, 0xFFE1));   // Shift_L
    ASSERT_TRUE(client.SendPointerEvent(5, 100, 100));  // left and right buttons
    ASSERT_TRUE(Sync());
    const size_t before = Lines().size();

    client.Close();
    ASSERT_TRUE(harness->WaitRemoved(2000));
    std::vector<std::string> after = Lines();
    after.erase(after.begin(), after.begin() + static_cast<std::ptrdiff_t>(before));
    std::sort(after.begin(), after.end());
    // 'c' was released by the viewer itself; the buttons go up at the last position.
    EXPECT_EQ(after, (std::vector<std::string>{"key vk=0x42 scan=0x30 up",
                                               "key vk=0xa0 scan=0x2a up",
                                               "mouse flags=0x8014 x=8232 y=10977"}));
}

}  // namespace
