#include "net/Base64.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string Encode(const std::string& data)
{
    std::vector<char> out(Base64EncodedSize(static_cast<uint32>(data.size())) + 1, '#');
    Base64Encode(reinterpret_cast<const uint8*>(data.data()), static_cast<uint32>(data.size()),
                 out.data());
    EXPECT_EQ(out.back(), '\0');
    return std::string(out.data());
}

bool Decode(const std::string& text, std::string* data, uint32 capacity = 64)
{
    std::vector<uint8> out(capacity + 1, 0xEE);
    uint32 decoded = 12345;
    const bool ok = Base64Decode(text.data(), static_cast<uint32>(text.size()), out.data(),
                                 capacity, &decoded);
    EXPECT_EQ(out[capacity], 0xEE) << "written beyond capacity";
    EXPECT_LE(decoded, capacity);
    data->assign(out.begin(), out.begin() + decoded);
    return ok;
}

// The test vectors of RFC 4648, both ways.
TEST(Base64, StandardVectors)
{
    const struct {
        const char* data;
        const char* text;
    } cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data);
        EXPECT_EQ(Encode(c.data), c.text);
        std::string decoded;
        EXPECT_TRUE(Decode(c.text, &decoded));
        EXPECT_EQ(decoded, c.data);
    }
}

TEST(Base64, EveryByteValueRoundTrips)
{
    std::string data;
    for (int i = 0; i < 256; ++i) {
        data += static_cast<char>(255 - i);
    }
    const std::string text = Encode(data);
    EXPECT_EQ(text.find_first_not_of(
                  "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
              std::string::npos);
    std::string decoded;
    ASSERT_TRUE(Decode(text, &decoded, 256));
    EXPECT_EQ(decoded, data);
}

TEST(Base64, MalformedTextIsRefused)
{
    const struct {
        const char* why;
        std::string text;
        uint32 capacity;
    } cases[] = {
        {"length not a multiple of four", "Zm9", 64},
        {"padding alone", "=", 64},
        {"character outside the alphabet", "Zm9v!A==", 64},
        {"URL-safe alphabet", "-_-_", 64},
        {"blank inside", "Zm 9", 64},
        {"zero byte inside", std::string("Zm\0v", 4), 64},
        {"padding before the end", "Zg==Zm9v", 64},
        {"padding in third place only", "Zg=v", 64},
        {"three padding characters", "Z===", 64},
        {"four padding characters", "====", 64},
        {"bits under two padding characters", "Zh==", 64},
        {"bits under one padding character", "Zm9=", 64},
        {"output beyond capacity", "Zm9vYmFy", 5},
        {"last group beyond capacity", "Zm9vYg==", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        std::string decoded;
        EXPECT_FALSE(Decode(c.text, &decoded, c.capacity));
    }
    std::string exact;
    EXPECT_TRUE(Decode("Zm9vYmFy", &exact, 6));
    EXPECT_EQ(exact, "foobar");
}

}  // namespace
