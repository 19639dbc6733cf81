#include "auth/VncAuth.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <set>
#include <string>

#include "support/ReferenceDes.h"

using Challenge = std::array<uint8_t, 16>;

namespace {

Challenge Counting()
{
    Challenge c;
    for (int i = 0; i < 16; ++i)
        c[i] = static_cast<uint8_t>(0x11 * i);
    return c;
}

Challenge Encrypted(Challenge c, const char* password)
{
    EncryptChallenge(c.data(), password);
    return c;
}

bool IsDefaultStorageKey()
{
    const uint8 defaultKey[8] = {23, 82, 107, 6, 35, 78, 88, 7};
    return std::memcmp(PasswordStorageKey, defaultKey, 8) == 0;
}

}  // namespace

TEST(VncAuth, ResponseMatchesIndependentComputation)
{
    // Worked out beforehand with a standard DES tool under the mirrored key of "secret".
    const Challenge expected = {0xf1, 0x9b, 0x50, 0x47, 0x1f, 0x60, 0xf4, 0x22,
                                0x98, 0xe5, 0xc0, 0x14, 0x7d, 0xb5, 0x0e, 0x1e};
    EXPECT_EQ(Encrypted(Counting(), "secret"), expected);

    Challenge c;
    for (int i = 0; i < 16; ++i)
        c[i] = static_cast<uint8_t>(255 - 7 * i);
    for (const char* password : {"a", "12345678", "\xe4\xf6\xfc!", "Zz9 ~"}) {
        SCOPED_TRACE(password);
        EXPECT_EQ(Encrypted(c, password), testsupport::ReferenceVncResponse(c, password));
    }
}

TEST(VncAuth, KeyIsFirstEightCharactersNulPadded)
{
    EXPECT_EQ(Encrypted(Counting(), "abcdefghXYZ"), Encrypted(Counting(), "abcdefgh"));
    EXPECT_NE(Encrypted(Counting(), "abcdefg"), Encrypted(Counting(), "abcdefgh"));
    // An empty password is the all-zero key.
    EXPECT_EQ(Encrypted(Counting(), ""), testsupport::ReferenceVncResponse(Counting(), ""));
}

TEST(VncAuth, ChallengesComeFromSecureSource)
{
    std::set<Challenge> seen;
    for (int i = 0; i < 32; ++i) {
        Challenge c{};
        ASSERT_TRUE(MakeChallenge(c.data()));
        seen.insert(c);
    }
    // Back-to-back calls within one tick must still differ (a tick-seeded generator repeats).
    EXPECT_EQ(seen.size(), 32u);
}

TEST(VncAuth, ObscureRevealRoundTrip)
{
    const char* cases[] = {"", "a", "secret", "12345678", "123456789abc"};
    for (const char* password : cases) {
        SCOPED_TRACE(password);
        uint8 stored[8];
        ObscurePassword(stored, password);
        char out[10];
        std::memset(out, 'x', sizeof out);
        EXPECT_EQ(RevealPassword(stored, out), out);
        std::string expected(password, std::min<size_t>(8, std::strlen(password)));
        expected.resize(8, '\0');
        EXPECT_EQ(std::string(out, 8), expected);
        EXPECT_EQ(out[8], '\0');
        EXPECT_EQ(out[9], 'x');
    }
}

TEST(VncAuth, RevealInPlace)
{
    char buffer[9];
    ObscurePassword(reinterpret_cast<uint8*>(buffer), "inplace");
    RevealPassword(reinterpret_cast<const uint8*>(buffer), buffer);
    EXPECT_STREQ(buffer, "inplace");
}

// Common VNC tools store "password" as these bytes under the default key.
TEST(VncAuth, KnownObscuredValueUnderDefaultKey)
{
    if (!IsDefaultStorageKey())
        GTEST_SKIP() << "built with a custom password storage key";
    const struct {
        const char* password;
        const char* stored;
    } cases[] = {
        {"password", "DBD83CFD727A1458"},
        {"secret", "2E2DBF576EB06C9E"},
        {"", "5AB2CDC0BADCAF13"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.password);
        uint8 stored[8];
        ObscurePassword(stored, c.password);
        testsupport::DesBytes expected = testsupport::HexBytes(c.stored);
        EXPECT_EQ(std::memcmp(stored, expected.data(), 8), 0);
        char out[9];
        EXPECT_STREQ(RevealPassword(expected.data(), out), c.password);
    }
}
