#include "auth/PasswordStore.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "auth/VncAuth.h"
#include "platform/Store.h"

namespace {

const wchar_t KeyPath[] = L"SOFTWARE\\Tessaro\\VTS";

// The registry is the machine's (the Wine prefix's): each test starts without the key and
// leaves none behind.
class RegistryPasswordStore : public testing::Test {
protected:
    void SetUp() override { RegDeleteKeyW(HKEY_LOCAL_MACHINE, KeyPath); }
    void TearDown() override { RegDeleteKeyW(HKEY_LOCAL_MACHINE, KeyPath); }

    static bool KeyExists()
    {
        HKEY key;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, KeyPath, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
            return false;
        RegCloseKey(key);
        return true;
    }

    // Type and length of "pwd" straight from the registry; false when it is missing.
    static bool RawValue(DWORD* type, std::vector<BYTE>* bytes)
    {
        HKEY key;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, KeyPath, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
            return false;
        BYTE buffer[64];
        DWORD size = sizeof buffer;
        LONG result = RegQueryValueExW(key, L"pwd", NULL, type, buffer, &size);
        RegCloseKey(key);
        if (result != ERROR_SUCCESS)
            return false;
        bytes->assign(buffer, buffer + size);
        return true;
    }

    static void SetRaw(DWORD type, const std::vector<BYTE>& bytes)
    {
        HKEY key;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, KeyPath, 0, NULL, 0, KEY_ALL_ACCESS, NULL,
                                  &key, NULL),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExW(key, L"pwd", 0, type, bytes.data(),
                                 static_cast<DWORD>(bytes.size())),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }

    static std::vector<BYTE> Obscured(const char* password)
    {
        std::vector<BYTE> bytes(8);
        ObscurePassword(bytes.data(), password);
        return bytes;
    }

    // The password as the handshake reads it; *refusal receives the reason a value keeps
    // viewers out, "" when there is none.
    static std::string Read(std::string* refusal = nullptr)
    {
        char buffer[10];
        std::memset(buffer, 'x', sizeof buffer);
        const char* why = "unset";
        uint32 length = PasswordStore::ReadPassword(buffer, 9, &why);
        EXPECT_LE(length, 8u);
        EXPECT_EQ(buffer[length], '\0');
        EXPECT_EQ(buffer[9], 'x');
        if (why != nullptr)
            EXPECT_EQ(length, 0u);
        if (refusal != nullptr)
            *refusal = why != nullptr ? why : "";
        return std::string(buffer, length);
    }

    static std::string Refusal()
    {
        std::string refusal;
        Read(&refusal);
        return refusal;
    }
};

}  // namespace

TEST_F(RegistryPasswordStore, FreshDeviceCreatesEmptyKey)
{
    ASSERT_FALSE(KeyExists());
    EXPECT_EQ(Read(), "");
    EXPECT_TRUE(KeyExists());
    DWORD type;
    std::vector<BYTE> bytes;
    EXPECT_FALSE(RawValue(&type, &bytes));
}

TEST_F(RegistryPasswordStore, WriteThenRead)
{
    std::vector<BYTE> obscured = Obscured("secret");
    ASSERT_TRUE(PasswordStore::WriteValue(obscured.data(), 8));
    DWORD type = 0;
    std::vector<BYTE> bytes;
    ASSERT_TRUE(RawValue(&type, &bytes));
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
    EXPECT_EQ(bytes, obscured);
    EXPECT_EQ(Read(), "secret");
}

TEST_F(RegistryPasswordStore, ValuesThatMeanNoPassword)
{
    ASSERT_TRUE(PasswordStore::WriteValue(nullptr, 0));
    DWORD type = 0;
    std::vector<BYTE> bytes(1);
    ASSERT_TRUE(RawValue(&type, &bytes));
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(Read(), "");
    EXPECT_EQ(Refusal(), "");

    SetRaw(REG_BINARY, Obscured(""));
    EXPECT_EQ(Refusal(), "");
}

// A value of another type keeps viewers out, and writing a password replaces it.
TEST_F(RegistryPasswordStore, ValuesOfOtherTypesRefuseUntilReplaced)
{
    for (DWORD type : {static_cast<DWORD>(REG_SZ), static_cast<DWORD>(REG_DWORD),
                       static_cast<DWORD>(REG_MULTI_SZ)}) {
        SCOPED_TRACE(type);
        std::vector<BYTE> bytes = Obscured("secret");
        bytes.resize(type == REG_DWORD ? 4 : 8);
        SetRaw(type, bytes);
        EXPECT_EQ(Refusal(), "the stored password is not a binary value");
        StoredValueState state = StoredValuePresent;
        uint8 raw[8];
        EXPECT_FALSE(PasswordStore::ReadValue(raw, 8, &state));
        EXPECT_EQ(state, StoredValueWrongType);

        std::vector<BYTE> obscured = Obscured("new");
        ASSERT_TRUE(PasswordStore::WriteValue(obscured.data(), 8));
        EXPECT_EQ(Read(), "new");
        EXPECT_EQ(Refusal(), "");
    }
}

TEST_F(RegistryPasswordStore, LongerValueCountsAsStored)
{
    std::vector<BYTE> bytes = Obscured("longpass");
    bytes.insert(bytes.end(), {1, 2, 3, 4});
    SetRaw(REG_BINARY, bytes);
    uint8 raw[8] = {};
    EXPECT_TRUE(PasswordStore::ReadValue(raw, 8));
}

TEST_F(RegistryPasswordStore, StoreKeyDisposition)
{
    StoreKey key;
    StoreDisposition disposition = StoreOpenedExistingKey;
    ASSERT_TRUE(key.Create(KeyPath, StoreQueryAccess, &disposition));
    EXPECT_EQ(disposition, StoreCreatedNewKey);
    key.Close();
    ASSERT_TRUE(key.Create(KeyPath, StoreQueryAccess, &disposition));
    EXPECT_EQ(disposition, StoreOpenedExistingKey);

    uint8 buffer[8];
    uint32 type = 0, size = 8;
    EXPECT_EQ(key.Query(L"pwd", &type, buffer, &size), StoreQueryMissing);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}
