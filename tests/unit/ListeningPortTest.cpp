#include "net/ListeningPort.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/Settings.h"
#include "support/Environment.h"

namespace {

TEST(ListeningPortTest, OnlyAWholeValidPortNumberReplacesTheDefault)
{
    struct Case {
        const char* setting;
        int32 port;
    };
    const Case cases[] = {
        {nullptr, 5900}, {"", 5900},     {"6000", 6000}, {"1", 1},       {"65535", 65535},
        {"0", 5900},     {"65536", 5900}, {"-1", 5900},  {"12a", 5900}, {" 80", 5900},
        {"99999999999", 5900},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ListeningPortFrom(c.setting), c.port) << (c.setting ? c.setting : "(not set)");
    }
}

TEST(ListeningPortTest, ReadsTheSettingFromTheEnvironment)
{
    {
        testsupport::ScopedEnvironment port("VTS_PORT", std::string("6001"));
        EXPECT_EQ(ListeningPort(), 6001);
    }
    testsupport::ScopedEnvironment port("VTS_PORT", std::nullopt);
    EXPECT_EQ(ListeningPort(), 5900);
}

TEST(SettingsTest, ValueMustFitWithItsTerminator)
{
    testsupport::ScopedEnvironment setting("VTS_TEST_SETTING", std::string("abcd"));
    char out[8];
    ASSERT_TRUE(GetSetting("VTS_TEST_SETTING", out, 5));
    EXPECT_STREQ(out, "abcd");
    EXPECT_FALSE(GetSetting("VTS_TEST_SETTING", out, 4));
    EXPECT_FALSE(GetSetting("VTS_TEST_SETTING_UNSET", out, sizeof(out)));
}

}  // namespace
