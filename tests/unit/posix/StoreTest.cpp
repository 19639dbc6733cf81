#include "platform/Store.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/ProcessInfo.h"
#include "support/Process.h"

namespace {

class HostStore : public testing::Test {
protected:
    void SetUp() override { setenv("VTS_HOME", temp.Path().c_str(), 1); }
    void TearDown() override { unsetenv("VTS_HOME"); }
    testsupport::TempDir temp;
};

}  // namespace

TEST_F(HostStore, DispositionTellsNewFromExisting)
{
    StoreKey key;
    StoreDisposition disposition = StoreOpenedExistingKey;
    ASSERT_TRUE(key.Create(L"A\\B", StoreQueryAccess, &disposition));
    EXPECT_EQ(disposition, StoreCreatedNewKey);
    ASSERT_TRUE(key.Create(L"A\\B", StoreQueryAccess, &disposition));
    EXPECT_EQ(disposition, StoreOpenedExistingKey);
    // A parent made on the way counts as existing when opened later.
    ASSERT_TRUE(key.Create(L"A", StoreAllAccess, &disposition));
    EXPECT_EQ(disposition, StoreOpenedExistingKey);
}

TEST_F(HostStore, QueryReportsTypeLengthAndMoreData)
{
    StoreKey key;
    StoreDisposition disposition;
    ASSERT_TRUE(key.Create(L"K", StoreAllAccess, &disposition));
    const uint8 bytes[5] = {10, 20, 30, 40, 50};
    ASSERT_TRUE(key.SetValue(L"v", StoreTypeString, bytes, 5));
    ASSERT_TRUE(key.Flush());

    uint8 buffer[8] = {};
    uint32 type = 0, size = 8;
    EXPECT_EQ(key.Query(L"v", &type, buffer, &size), StoreQuerySuccess);
    EXPECT_EQ(type, static_cast<uint32>(StoreTypeString));
    EXPECT_EQ(size, 5u);

    uint8 small[3] = {};
    size = 3;
    EXPECT_EQ(key.Query(L"v", &type, small, &size), StoreQueryMoreData);
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(small[2], 30);

    size = 8;
    EXPECT_EQ(key.Query(L"missing", &type, buffer, &size), StoreQueryMissing);
    EXPECT_EQ(LastErrorCode(), static_cast<uint32>(ENOENT));
}

// A value that is there but is no value file of ours fails, unlike a missing one, and does not
// keep the reader waiting; a write replaces it.
TEST_F(HostStore, UnreadableValuesFailAndAreReplaced)
{
    StoreKey key;
    StoreDisposition disposition;
    ASSERT_TRUE(key.Create(L"K", StoreAllAccess, &disposition));
    const std::string value = temp.Path() + "/K/v";
    const uint8 good[5] = {1, 2, 3, 4, 5};
    ASSERT_TRUE(key.SetValue(L"w", StoreTypeBinary, good, 5));
    struct Case {
        const char* name;
        std::function<void()> make;
    } cases[] = {
        {"too short", [&] { std::ofstream(value) << "xy"; }},
        {"symlink to a value", [&] { std::filesystem::create_symlink(temp.Path() + "/K/w", value); }},
        {"fifo", [&] { ASSERT_EQ(mkfifo(value.c_str(), 0600), 0); }},
        {"empty folder", [&] { std::filesystem::create_directory(value); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(value);
        c.make();
        uint8 buffer[8] = {};
        uint32 type = 0, size = 8;
        EXPECT_EQ(key.Query(L"v", &type, buffer, &size), StoreQueryFailed);
        ASSERT_TRUE(key.SetValue(L"v", StoreTypeBinary, good, 5));
        size = 8;
        EXPECT_EQ(key.Query(L"v", &type, buffer, &size), StoreQuerySuccess);
        EXPECT_EQ(size, 5u);
    }
}

TEST_F(HostStore, QueryAccessCannotWrite)
{
    StoreKey key;
    StoreDisposition disposition;
    ASSERT_TRUE(key.Create(L"K", StoreQueryAccess, &disposition));
    const uint8 byte = 1;
    EXPECT_FALSE(key.SetValue(L"v", StoreTypeBinary, &byte, 1));
    EXPECT_FALSE(std::filesystem::exists(temp.Path() + "/K/v"));
}

// Names stay inside the store: no climbing out, no absolute or hidden names.
TEST_F(HostStore, RefusesNamesThatLeaveTheKey)
{
    StoreKey key;
    StoreDisposition disposition;
    for (const wchar_t* path : {L"..", L"A\\..\\..\\B", L"A\\\\B", L"\\A", L"A\\", L"A/B", L".A",
                                L""}) {
        EXPECT_FALSE(key.Create(path, StoreAllAccess, &disposition));
    }
    ASSERT_TRUE(key.Create(L"K", StoreAllAccess, &disposition));
    const uint8 byte = 1;
    for (const wchar_t* name : {L"..", L"../x", L"a/b", L".hidden", L""})
        EXPECT_FALSE(key.SetValue(name, StoreTypeBinary, &byte, 1));
    EXPECT_FALSE(std::filesystem::exists(temp.Path() + "/x"));
}

TEST_F(HostStore, ClosedKeyFails)
{
    StoreKey key;
    uint8 buffer[4];
    uint32 type = 0, size = 4;
    EXPECT_EQ(key.Query(L"v", &type, buffer, &size), StoreQueryFailed);
    EXPECT_FALSE(key.SetValue(L"v", StoreTypeBinary, buffer, 4));
    EXPECT_FALSE(key.Flush());
}
