#include "auth/PasswordStore.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "auth/VncAuth.h"
#include "platform/Store.h"
#include "support/Process.h"

namespace fs = std::filesystem;

namespace {

// Each test gets its own VTS_HOME; the store folder sits one level below, not yet made.
class HostPasswordStore : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(temp.Path().empty());
        home = temp.Path() + "/home";
        setenv("VTS_HOME", home.c_str(), 1);
    }
    void TearDown() override { unsetenv("VTS_HOME"); }

    std::string KeyFolder() const { return home + "/SOFTWARE/Tessaro/VTS"; }
    std::string ValueFile() const { return KeyFolder() + "/pwd"; }

    static unsigned Mode(const std::string& path)
    {
        struct stat info {};
        EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
        return info.st_mode & 07777;
    }

    static std::vector<uint8_t> FileBytes(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    static bool Store(const char* password)
    {
        uint8 obscured[16] = {};
        ObscurePassword(obscured, password);
        return PasswordStore::WriteValue(obscured, 8);
    }

    // Writes "pwd" with any type and bytes through the store itself.
    static void SetRaw(uint32 type, const std::vector<uint8_t>& bytes)
    {
        StoreKey key;
        StoreDisposition disposition;
        ASSERT_TRUE(key.Create(L"SOFTWARE\\Tessaro\\VTS", StoreAllAccess, &disposition));
        ASSERT_TRUE(key.SetValue(L"pwd", type, bytes.data(), static_cast<uint32>(bytes.size())));
    }

    // The password as the handshake reads it; *refusal receives the reason a value keeps
    // viewers out, "" when there is none.
    static std::string Read(uint32 size = 9, std::string* refusal = nullptr)
    {
        std::vector<char> buffer(size + 1, 'x');
        const char* why = "unset";
        uint32 length = PasswordStore::ReadPassword(buffer.data(), size, &why);
        EXPECT_EQ(buffer[length], '\0');
        EXPECT_EQ(buffer[size], 'x');  // never beyond the buffer
        if (why != nullptr)
            EXPECT_EQ(length, 0u);
        if (refusal != nullptr)
            *refusal = why != nullptr ? why : "";
        return std::string(buffer.data(), length);
    }

    static std::string Refusal()
    {
        std::string refusal;
        Read(9, &refusal);
        return refusal;
    }

    testsupport::TempDir temp;
    std::string home;
};

std::vector<uint8_t> Obscured(const char* password)
{
    std::vector<uint8_t> bytes(8);
    ObscurePassword(bytes.data(), password);
    return bytes;
}

}  // namespace

TEST_F(HostPasswordStore, FreshHomeReadsNoPasswordAndLeavesEmptyKey)
{
    EXPECT_EQ(Read(), "");
    ASSERT_TRUE(fs::is_directory(KeyFolder()));
    EXPECT_TRUE(fs::is_empty(KeyFolder()));
    for (const std::string& folder :
         {home, home + "/SOFTWARE", home + "/SOFTWARE/Tessaro", KeyFolder()})
        EXPECT_EQ(Mode(folder), 0700u) << folder;
    // The key exists now, but it still holds no value.
    EXPECT_EQ(Read(), "");
}

TEST_F(HostPasswordStore, WriteThenRead)
{
    ASSERT_TRUE(Store("secret"));
    EXPECT_EQ(Read(), "secret");
    EXPECT_EQ(Mode(ValueFile()), 0600u);
    // The file carries the binary type, then the 8 obscured bytes.
    std::vector<uint8_t> expected = {3, 0, 0, 0};
    std::vector<uint8_t> obscured = Obscured("secret");
    expected.insert(expected.end(), obscured.begin(), obscured.end());
    EXPECT_EQ(FileBytes(ValueFile()), expected);

    ASSERT_TRUE(Store("12345678"));
    EXPECT_EQ(Read(), "12345678");
    // Only the value file remains: the replacement leaves nothing behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(KeyFolder()), fs::directory_iterator()), 1);
}

// Only a missing or empty value means no password.
TEST_F(HostPasswordStore, ValuesThatMeanNoPassword)
{
    // The key is new, then it exists without a value.
    EXPECT_EQ(Refusal(), "");
    EXPECT_EQ(Refusal(), "");

    ASSERT_TRUE(Store("secret"));
    ASSERT_TRUE(PasswordStore::WriteValue(nullptr, 0));
    EXPECT_EQ(FileBytes(ValueFile()), (std::vector<uint8_t>{3, 0, 0, 0}));
    EXPECT_EQ(Read(), "");
    EXPECT_EQ(Refusal(), "");

    // An obscured empty password decrypts to nothing.
    SetRaw(StoreTypeBinary, Obscured(""));
    EXPECT_EQ(Read(), "");
    EXPECT_EQ(Refusal(), "");
}

// A value that is there but cannot be used keeps viewers out, says why, and is replaced by the
// next write of a password.
TEST_F(HostPasswordStore, UnusableValuesRefuseUntilReplaced)
{
    struct Case {
        const char* name;
        std::function<void()> make;
        const char* refusal;
    };
    const Case cases[] = {
        {"string value", [&] { SetRaw(StoreTypeString, Obscured("secret")); },
         "the stored password is not a binary value"},
        {"other type", [&] { SetRaw(4, Obscured("secret")); },
         "the stored password is not a binary value"},
        {"no value file", [&] { std::ofstream(ValueFile()) << "xy"; },
         "the stored password cannot be read"},
        {"symbolic link", [&] {
             SetRaw(StoreTypeBinary, Obscured("planted"));
             fs::rename(ValueFile(), home + "/elsewhere");
             fs::create_symlink(home + "/elsewhere", ValueFile());
         }, "the stored password cannot be read"},
        {"folder", [&] { fs::create_directory(ValueFile()); },
         "the stored password cannot be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(ValueFile());
        fs::create_directories(KeyFolder());
        c.make();
        EXPECT_EQ(Refusal(), c.refusal);
        StoredValueState state = StoredValuePresent;
        uint8 raw[8];
        EXPECT_FALSE(PasswordStore::ReadValue(raw, 8, &state));
        EXPECT_NE(state, StoredValueAbsent);

        ASSERT_TRUE(Store("new"));
        EXPECT_EQ(Read(), "new");
        EXPECT_EQ(Refusal(), "");
    }
}

// A store another user could change is not used at all: no password read from it counts.
TEST_F(HostPasswordStore, StoreFoldersOfOthersRefuse)
{
    ASSERT_TRUE(Store("secret"));
    struct Case {
        const char* name;
        std::string folder;
        std::function<int(const char*)> spoil;
        bool needsRoot;  // gives the folder away to another user
    };
    const Case cases[] = {
        {"home writable by group", home, [](const char* p) { return chmod(p, 0770); }, false},
        {"key writable by others", KeyFolder(), [](const char* p) { return chmod(p, 0702); },
         false},
        {"key of another user", KeyFolder(), [](const char* p) { return chown(p, 65534, 65534); },
         true},
        {"parent of another user", home + "/SOFTWARE",
         [](const char* p) { return chown(p, 65534, 65534); }, true},
    };
    std::string skipped;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && geteuid() != 0) {
            skipped += std::string(" \"") + c.name + "\"";
            continue;
        }
        struct stat before {};
        ASSERT_EQ(stat(c.folder.c_str(), &before), 0);
        ASSERT_EQ(c.spoil(c.folder.c_str()), 0);
        EXPECT_EQ(Refusal(), "the password store cannot be opened");
        testing::internal::CaptureStderr();
        EXPECT_FALSE(Store("planted"));
        EXPECT_NE(testing::internal::GetCapturedStderr().find("Error opening Registry!"),
                  std::string::npos);
        ASSERT_EQ(chown(c.folder.c_str(), before.st_uid, before.st_gid), 0);
        ASSERT_EQ(chmod(c.folder.c_str(), before.st_mode & 07777), 0);
        EXPECT_EQ(Read(), "secret");
    }
    if (!skipped.empty())
        GTEST_SKIP() << "needs root to give a folder to another user:" << skipped;
}

// More data than the 8-byte buffer still counts; the first 8 bytes are the password.
TEST_F(HostPasswordStore, LongerValueStillAPassword)
{
    std::vector<uint8_t> bytes = Obscured("longpass");
    bytes.insert(bytes.end(), {1, 2, 3, 4, 5});
    SetRaw(StoreTypeBinary, bytes);
    uint8 raw[8] = {};
    EXPECT_TRUE(PasswordStore::ReadValue(raw, 8));
    EXPECT_EQ(Read(), "longpass");
}

TEST_F(HostPasswordStore, BufferSizeLimitsLength)
{
    ASSERT_TRUE(Store("12345678"));
    EXPECT_EQ(Read(9), "12345678");
    EXPECT_EQ(Read(20), "12345678");
    EXPECT_EQ(Read(4), "123");
    EXPECT_EQ(Read(1), "");
    char untouched = 'x';
    EXPECT_EQ(PasswordStore::ReadPassword(&untouched, 0), 0u);
    EXPECT_EQ(untouched, 'x');
}

TEST_F(HostPasswordStore, SuccessfulCallsPrintNothing)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Store("hidden");
    Read();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(HostPasswordStore, KeyThatCannotBeOpened)
{
    std::ofstream(home) << "a file where the home folder should be";
    testing::internal::CaptureStderr();
    EXPECT_FALSE(Store("secret"));
    std::string box = testing::internal::GetCapturedStderr();
    EXPECT_NE(box.find("Error opening Registry! - 0x00000014"), std::string::npos) << box;
    EXPECT_EQ(box.find("Error writing"), std::string::npos) << box;

    // Reading shows no box, but nobody is let in on a store that cannot be opened.
    testing::internal::CaptureStderr();
    EXPECT_EQ(Refusal(), "the password store cannot be opened");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(HostPasswordStore, ValueThatCannotBeWritten)
{
    // A folder with something in it in the value's place: nothing the store removes.
    fs::create_directories(ValueFile() + "/inside");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(Store("secret"));
    std::string box = testing::internal::GetCapturedStderr();
    EXPECT_NE(box.find("Error writing Registry! - 0x00000015"), std::string::npos) << box;
    EXPECT_EQ(box.find("Error opening"), std::string::npos) << box;
    EXPECT_EQ(Refusal(), "the stored password cannot be read");
    EXPECT_EQ(std::distance(fs::directory_iterator(KeyFolder()), fs::directory_iterator()), 1);
}

TEST_F(HostPasswordStore, DefaultHomeFollowsXdgStateHome)
{
    unsetenv("VTS_HOME");
    std::string state = temp.Path() + "/state";
    setenv("XDG_STATE_HOME", state.c_str(), 1);
    EXPECT_EQ(Read(), "");
    unsetenv("XDG_STATE_HOME");
    EXPECT_TRUE(fs::is_directory(state + "/vts/SOFTWARE/Tessaro/VTS"));
}
