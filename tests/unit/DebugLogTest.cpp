#include "platform/DebugLog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "platform/DebugLogSettings.h"
#include "support/Environment.h"

namespace {

namespace fs = std::filesystem;

class DebugLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = fs::temp_directory_path() /
               ("vts-debuglog-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".log");
        fs::remove(path);
    }

    void TearDown() override
    {
        // Back to what the process started with, usually no sink at all.
        DebugLogReadSettings();
        std::error_code ignored;
        fs::remove(path, ignored);
    }

    std::string Contents() const
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    void LogEveryKind()
    {
        DebugLog(LogFailure, "failure %d\n", 7);
        DebugLog(LogRefused, "refused %s", "input");
        DebugLog(LogInfo, "info %u\n", 9u);
        DebugLog("text alone");
    }

    fs::path path;
};

TEST_F(DebugLogTest, WithoutASinkEverythingIsDiscarded)
{
    testsupport::ScopedEnvironment log("VTS_LOG", std::nullopt);
    DebugLogReadSettings();
    LogEveryKind();
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(DebugLogTest, FileSinkGetsOneLinePerRecordUpToTheDefaultLevel)
{
    testsupport::ScopedEnvironment log("VTS_LOG", path.string());
    testsupport::ScopedEnvironment level("VTS_LOG_LEVEL", std::nullopt);
    DebugLogReadSettings();
    LogEveryKind();
    EXPECT_EQ(Contents(), "failure 7\nrefused input\ninfo 9\ntext alone\n");
}

TEST_F(DebugLogTest, LevelLimitsTheFormattedFormButNotTheTextAlone)
{
    struct Case {
        const char* level;
        const char* expected;
    };
    const Case cases[] = {
        {"0", "failure 7\ntext alone\n"},
        {"8", "failure 7\nrefused input\ntext alone\n"},
        {"bad", "failure 7\nrefused input\ninfo 9\ntext alone\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        {
            testsupport::ScopedEnvironment log("VTS_LOG", path.string());
            testsupport::ScopedEnvironment level("VTS_LOG_LEVEL", std::string(c.level));
            DebugLogReadSettings();
            LogEveryKind();
        }
        DebugLogReadSettings();  // detaches the file, which may then be removed
        EXPECT_EQ(Contents(), c.expected);
        fs::remove(path);
    }
}

TEST_F(DebugLogTest, FileIsAppendedToAndLongRecordsAreCutNotOverrun)
{
    {
        std::ofstream earlier(path, std::ios::binary);
        earlier << "earlier\n";
    }
    std::string longText(5000, 'a');
    {
        testsupport::ScopedEnvironment log("VTS_LOG", path.string());
        DebugLogReadSettings();
        DebugLog(LogInfo, "%s", longText.c_str());
    }
    DebugLogReadSettings();
    std::string contents = Contents();
    ASSERT_EQ(contents.compare(0, 8, "earlier\n"), 0);
    std::string record = contents.substr(8);
    EXPECT_GT(record.size(), 100u);
    EXPECT_LT(record.size(), longText.size());
    EXPECT_EQ(record.back(), '\n');
}

}  // namespace
