#ifndef VTS_FUZZ_STOREDPASSWORDS_H
#define VTS_FUZZ_STOREDPASSWORDS_H

// Store folders of every kind of stored password value, for the targets that run the
// handshake: each folder is written once at start-up (the store syncs every write to disk) and
// an input picks one by pointing VTS_HOME at it.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "auth/PasswordStore.h"
#include "auth/VncAuth.h"
#include "platform/Store.h"

namespace fuzzsupport {

// Nothing, passwords of 1 to 8 characters (one longer, which only counts up to 8; one of 8-bit
// characters), values of odd sizes that no password dialog writes, and values that are there
// but cannot be used, which keep every viewer out.
struct StoredValue {
    const char* password;  // null: raw bytes instead
    uint8_t raw[16];
    uint32_t rawSize;
    uint32_t rawType;
};

const StoredValue StoredValues[] = {
    {"", {}, 0, StoreTypeBinary},
    {"a", {}, 0, StoreTypeBinary},
    {"secret12", {}, 0, StoreTypeBinary},
    {"longer than eight", {}, 0, StoreTypeBinary},
    {"\xff\x80\x01z", {}, 0, StoreTypeBinary},
    {nullptr, {1, 2, 3}, 3, StoreTypeBinary},
    {nullptr, {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6}, 16, StoreTypeBinary},
    {nullptr, {'s', 'e', 'c', 'r', 'e', 't', 0, 0}, 8, StoreTypeString},
};
const size_t StoredValueCount = sizeof StoredValues / sizeof StoredValues[0];

struct StoredPasswords {
    // Writes every folder; leaves VTS_HOME at the last one.
    StoredPasswords()
    {
        for (size_t i = 0; i < StoredValueCount; ++i) {
            homes.push_back(PrivateHome() + "/store" + std::to_string(i));
            std::filesystem::create_directories(homes.back());
            testsupport::SetEnvironment("VTS_HOME", homes.back());
            const StoredValue& v = StoredValues[i];
            if (v.password == nullptr && v.rawType != StoreTypeBinary) {
                StoreKey key;
                StoreDisposition disposition;
                FUZZ_CHECK(key.Create(L"SOFTWARE\\Tessaro\\VTS", StoreAllAccess, &disposition) &&
                               key.SetValue(L"pwd", v.rawType, v.raw, v.rawSize),
                           "cannot store value %zu", i);
            } else if (v.password == nullptr) {
                PasswordStore::WriteValue(v.raw, v.rawSize);
            } else if (v.password[0] == '\0') {
                PasswordStore::WriteValue(nullptr, 0);
            } else {
                uint8 obscured[ObscuredPasswordSize];
                ObscurePassword(obscured, v.password);
                PasswordStore::WriteValue(obscured, sizeof obscured);
            }
            // What a viewer must answer with: the password as the server reads it back.
            char plain[9];
            const char* refusal = nullptr;
            PasswordStore::ReadPassword(plain, sizeof plain, &refusal);
            passwords.push_back(plain);
            refused.push_back(refusal != nullptr);
        }
    }

    std::vector<std::string> homes;
    std::vector<std::string> passwords;
    std::vector<bool> refused;  // viewers are closed after the version exchange
};

}  // namespace fuzzsupport

#endif
