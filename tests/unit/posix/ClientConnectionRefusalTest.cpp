// Screens that cannot serve a viewer refuse it at the end of the handshake, before ServerInit:
// a grabber without a bitmap, and server formats that no viewer format can be made from.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/posix/PosixDisplayTesting.h"
#include "support/ClientConnectionHarness.h"
#include "support/Environment.h"
#include "support/Process.h"
#include "support/RfbTestClient.h"

using testsupport::CapturedLog;
using testsupport::ClientConnectionHarness;
using testsupport::RfbTestClient;
using testsupport::ScopedEnvironment;

namespace {

struct RefusalCase {
    const char* name;
    std::string geometry;  // of a file screen
    int failedBitmaps;
    const char* logText;
};

class RefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(RefusalTest, ViewerIsRefusedBeforeServerInit)
{
    const RefusalCase& c = GetParam();
    testsupport::TempDir dir;
    const std::string path = dir.Path() + "/screen";
    std::ofstream(path) << std::string(64 * 48 * 4, '\x40');
    ScopedEnvironment screen("VTS_SCREEN", "file:" + path + ":" + c.geometry);
    testsupport::SetStoredPassword("");
    CapturedLog log;
    PosixDisplayFailDibSections(c.failedBitmaps);
    ClientConnectionHarness harness;
    PosixDisplayFailDibSections(0);
    if (c.failedBitmaps > 0) {
        EXPECT_FALSE(harness.Grabber().HasBitmap());
    }

    RfbTestClient client;
    ASSERT_NE(harness.Accept(&client), nullptr);
    harness.BeginHandshake();
    ASSERT_EQ(client.ReadVersion().size(), 12u);
    ASSERT_TRUE(client.SendVersion());
    uint32_t security = 0;
    ASSERT_TRUE(client.ReadUint32(&security));
    ASSERT_TRUE(client.SendClientInit());
    EXPECT_FALSE(harness.EndHandshake());
    harness.Discard();
    size_t received = 99;
    EXPECT_TRUE(client.WaitForClose(2000, &received));
    EXPECT_EQ(received, 0u);
    EXPECT_TRUE(log.Contains(c.logText)) << log.Text();
}

INSTANTIATE_TEST_SUITE_P(
    Screens, RefusalTest,
    ::testing::Values(RefusalCase{"NoBitmap", "64x48x32", 10, "screen cannot be captured\n"},
                      RefusalCase{"TwentyFourBits", "64x48x24", 0, "remote pixel format invalid\n"},
                      RefusalCase{"FourBits", "64x48x4", 0, "remote pixel format invalid\n"}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

}  // namespace
