// Screens that cannot serve a viewer refuse it: a grabber without a bitmap (none could be made,
// or a 4-bit screen) before the greeting, a server format that no viewer format can be made
// from at admission, before ServerInit.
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
    bool greeted;  // false (no bitmap): closed before the greeting
    const char* logText;
};

class RefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(RefusalTest, ViewerIsRefusedWithoutServerInit)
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
    EXPECT_EQ(harness.Grabber().HasBitmap(), c.greeted);

    RfbTestClient client;
    ASSERT_TRUE(harness.Accept(&client));
    if (c.greeted) {
        ASSERT_EQ(client.ReadVersion().size(), 12u) << log.Text();
        ASSERT_TRUE(client.SendVersion());
        uint32_t security = 0;
        ASSERT_TRUE(client.ReadUint32(&security));
        ASSERT_TRUE(client.SendClientInit());
    }
    size_t received = 99;
    EXPECT_TRUE(client.WaitForClose(2000, &received));
    EXPECT_EQ(received, 0u);
    if (c.greeted) {
        EXPECT_FALSE(harness.WaitAdmitted());
    }
    EXPECT_FALSE(harness.WithConnection([](ClientConnection&) {}));
    EXPECT_TRUE(log.Contains(c.logText)) << log.Text();
}

INSTANTIATE_TEST_SUITE_P(
    Screens, RefusalTest,
    ::testing::Values(
        RefusalCase{"NoBitmap", "64x48x32", 10, false, "no screen to serve, connection refused\n"},
        RefusalCase{"TwentyFourBits", "64x48x24", 0, true, "remote pixel format invalid\n"},
        RefusalCase{"FourBits", "64x48x4", 0, false, "no screen to serve, connection refused\n"}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

}  // namespace
