// The client message loop of an admitted viewer: what ends it, encoding selection, the idle
// limit, the connection's time allowance and a stop from another thread.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "support/ClientConnectionHarness.h"
#include "support/Environment.h"
#include "support/RfbTestClient.h"

using testsupport::CapturedLog;
using testsupport::ClientConnectionHarness;
using testsupport::RfbTestClient;
using testsupport::ScopedEnvironment;

namespace {

using Clock = std::chrono::steady_clock;

class MessageLoopTest : public ::testing::Test {
protected:
    MessageLoopTest() : screen("VTS_SCREEN", std::string("virtual:320x200x16")) {}

    void SetUp() override
    {
        testsupport::SetStoredPassword("");
        ASSERT_TRUE(harness->Connect(&client, "", [this](ServerOptions& options) {
            options.disconnectSeconds = disconnectSeconds;
            options.zrleEnabled = zrleAllowed;
        }));
    }

    // How long until the connection is gone, or -1 when it is not within limitMs.
    int MillisecondsUntilRemoved(int limitMs)
    {
        const auto start = Clock::now();
        if (!harness->WaitRemoved(limitMs)) {
            return -1;
        }
        return static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
    }

    ScopedEnvironment screen;
    CapturedLog log;
    int disconnectSeconds = 0;
    bool zrleAllowed = true;
    std::unique_ptr<ClientConnectionHarness> harness{new ClientConnectionHarness()};
    RfbTestClient client;
};

struct EndingCase {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* logText;
};

class EndingMessageTest : public MessageLoopTest, public ::testing::WithParamInterface<EndingCase> {};

TEST_P(EndingMessageTest, EndsTheConnection)
{
    const EndingCase& c = GetParam();
    ASSERT_TRUE(client.SendBytes(c.bytes));
    EXPECT_GE(MillisecondsUntilRemoved(2000), 0);
    EXPECT_TRUE(client.WaitForClose(1000));
    EXPECT_TRUE(log.Contains(c.logText)) << log.Text();
}

std::vector<uint8_t> PixelFormatMessage(uint8_t bpp, uint8_t trueColour)
{
    return {0, 0, 0, 0, bpp, bpp, 0, trueColour, 0, 255, 0, 255, 0, 255, 16, 8, 0, 0, 0, 0};
}

INSTANTIATE_TEST_SUITE_P(
    Messages, EndingMessageTest,
    ::testing::Values(
        EndingCase{"FixColourMapEntries",
                   {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0},
                   "rfbProcessClientMessage: cannot handle colourmaps\n"},
        EndingCase{"Type7", {7}, "rfbProcessClientMessage: unknown message type 7\n"},
        EndingCase{"Type13", {13, 0, 0, 0}, "rfbProcessClientMessage: unknown message type 13\n"},
        EndingCase{"Type255", {255}, "rfbProcessClientMessage: unknown message type 255\n"},
        EndingCase{"PixelFormat24", PixelFormatMessage(24, 1), "remote pixel format invalid\n"},
        EndingCase{"ColourMap16", PixelFormatMessage(16, 0), "remote pixel format invalid\n"}),
    [](const ::testing::TestParamInfo<EndingCase>& info) { return info.param.name; });

// Without a clipboard the texts are dropped, but every byte of them is read: the next message
// is understood.
TEST_F(MessageLoopTest, ClientCutTextOfAnyLengthIsReadThrough)
{
    const std::string secret = "not for the log";
    ASSERT_TRUE(client.SendClientCutText(""));
    ASSERT_TRUE(client.SendClientCutText(secret));
    ASSERT_TRUE(client.SendClientCutText(std::string(1024 * 1024 + 1, 'x')));
    ASSERT_TRUE(client.SendUpdateRequest(false, 0, 0, 40, 20));
    ASSERT_TRUE(client.ReadUpdate());
    EXPECT_FALSE(harness->Removed());
    EXPECT_TRUE(log.Contains("ClientCutText of 1048577 bytes is longer than 1048576, dropped\n"))
        << log.Text();
    EXPECT_FALSE(log.Contains(secret)) << log.Text();
}

TEST_F(MessageLoopTest, QueuedCutTextGoesOutOnceAsServerCutText)
{
    const std::string text = "caf\xE9\nline two";
    ASSERT_TRUE(harness->WithConnection([&](ClientConnection& c) {
        c.QueueCutText(reinterpret_cast<const uint8*>(text.data()),
                       static_cast<uint32>(text.size()));
    }));
    EXPECT_EQ(client.ReadMessage(2000), RfbTestClient::Message::CutText);
    EXPECT_EQ(client.ReadMessage(1500), RfbTestClient::Message::TimedOut);
    EXPECT_EQ(client.cutTexts, std::vector<std::string>{text});
}

TEST_F(MessageLoopTest, ViewerThatLeavesEndsTheConnection)
{
    client.Close();
    EXPECT_GE(MillisecondsUntilRemoved(2000), 0);
    EXPECT_TRUE(log.Contains("rfbProcessClientMessage: read")) << log.Text();
}

TEST_F(MessageLoopTest, StopFromAnotherThreadEndsASilentViewerWithinAboutHalfASecond)
{
    ASSERT_TRUE(harness->WithConnection([](ClientConnection& c) { c.running.Set(false); }));
    int ms = MillisecondsUntilRemoved(1500);
    EXPECT_GE(ms, 0);
    EXPECT_LE(ms, 1000);
    EXPECT_TRUE(client.WaitForClose(1000));
}

struct EncodingCase {
    const char* name;
    std::vector<int32_t> encodings;
    int32_t selected;
    bool defaulted;
    bool zrleAllowed = true;  // cleared as by -z
};

class EncodingSelectionTest : public MessageLoopTest,
                              public ::testing::WithParamInterface<EncodingCase> {
protected:
    void SetUp() override
    {
        zrleAllowed = GetParam().zrleAllowed;
        MessageLoopTest::SetUp();
    }
};

TEST_P(EncodingSelectionTest, FirstAcceptedEncodingIsUsed)
{
    const EncodingCase& c = GetParam();
    ASSERT_TRUE(client.SendSetEncodings(c.encodings));
    ASSERT_TRUE(client.SendUpdateRequest(false, 0, 0, 40, 20));
    ASSERT_TRUE(client.ReadUpdate());
    ASSERT_FALSE(client.lastRects.empty());
    for (const auto& rect : client.lastRects) {
        // A pseudo-encoding in the list (the pointer's) adds its own rectangle.
        if (rect.encoding >= 0) {
            EXPECT_EQ(rect.encoding, c.selected);
        }
    }
    EXPECT_EQ(log.Contains("defaulting to raw encoder\n"), c.defaulted) << log.Text();
    EXPECT_FALSE(harness->Removed());
}

INSTANTIATE_TEST_SUITE_P(
    Lists, EncodingSelectionTest,
    ::testing::Values(EncodingCase{"Empty", {}, 0, true},
                      EncodingCase{"NoneKnown", {1, 2, 4, 6, 8, -239, -223}, 0, true},
                      EncodingCase{"HextileFirst", {5, 0}, 5, false},
                      EncodingCase{"RawFirst", {0, 5}, 0, false},
                      EncodingCase{"HextileAfterUnknown", {6, -223, 5, 0}, 5, false},
                      EncodingCase{"ZrleFirst", {16, 5, 0}, 16, false},
                      EncodingCase{"HextileBeforeZrle", {5, 16}, 5, false},
                      EncodingCase{"ZrleAfterUnknown", {6, 8, 16, 0}, 16, false},
                      EncodingCase{"TightFirst", {7, 16, 5, 0}, 7, false},
                      EncodingCase{"TightAfterItsLevels", {-250, -26, 7, 0}, 7, false},
                      EncodingCase{"HextileBeforeTight", {5, 7, -26}, 5, false},
                      EncodingCase{"TightWithZrleOff", {16, 7}, 7, false, false},
                      EncodingCase{"ZrleOffTakesTheNext", {16, 5, 0}, 5, false, false},
                      EncodingCase{"ZrleOffAlone", {16}, 0, true, false}),
    [](const ::testing::TestParamInfo<EncodingCase>& info) { return info.param.name; });

TEST_F(MessageLoopTest, ArmedIdleLimitEndsASilentConnection)
{
    // Limit 1 s: expired once the whole-second count has moved on by more than 4.
    ASSERT_TRUE(client.SendSetIdleLimit(true, 1));
    // A later message with enable 0 neither disarms the timer nor changes its limit.
    ASSERT_TRUE(client.SendSetIdleLimit(false, 3600));
    const auto start = Clock::now();
    EXPECT_TRUE(harness->WaitRemoved(8000));
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    EXPECT_GE(elapsed.count(), 3900);
    EXPECT_TRUE(log.Contains("connection timed out\n")) << log.Text();
}

TEST_F(MessageLoopTest, IdleLimitWithEnableZeroArmsNothing)
{
    ASSERT_TRUE(client.SendSetIdleLimit(false, 1));
    EXPECT_FALSE(harness->WaitRemoved(6500));
}

class AllowanceTest : public MessageLoopTest {
protected:
    AllowanceTest() { disconnectSeconds = 1; }
};

// The allowance counts from the start of the loop, whether the viewer sends or not.
TEST_F(AllowanceTest, BusyViewerIsEndedAtTheAllowance)
{
    const auto start = Clock::now();
    while (!harness->Removed() && Clock::now() - start < std::chrono::seconds(3)) {
        client.SendSetEncodings({0});
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    EXPECT_TRUE(harness->Removed());
    EXPECT_GE(elapsed.count(), 900);
    EXPECT_LE(elapsed.count(), 1600);
}

TEST_F(AllowanceTest, SilentViewerIsEndedAtTheAllowance)
{
    const auto start = Clock::now();
    EXPECT_TRUE(harness->WaitRemoved(3000));
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    // Seen at the latest one poll interval (half a second) after it has run out.
    EXPECT_GE(elapsed.count(), 900);
    EXPECT_LE(elapsed.count(), 2000);
    EXPECT_TRUE(client.WaitForClose(1000));
}

// Allowances whose milliseconds do not fit 32 bits mean never; 4294968 s used to wrap to
// 704 ms. A busy viewer is not ended by any of them.
class LongAllowanceTest : public MessageLoopTest, public ::testing::WithParamInterface<int> {
protected:
    LongAllowanceTest() { disconnectSeconds = GetParam(); }
};

TEST_P(LongAllowanceTest, BusyViewerStays)
{
    const auto start = Clock::now();
    while (Clock::now() - start < std::chrono::milliseconds(1500)) {
        ASSERT_TRUE(client.SendSetEncodings({0}));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_FALSE(harness->Removed());
}

INSTANTIATE_TEST_SUITE_P(Seconds, LongAllowanceTest,
                         ::testing::Values(4294967, 4294968, 4295000, 10000000, 2147483647));

}  // namespace
