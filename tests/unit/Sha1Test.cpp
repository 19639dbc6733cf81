#include "net/Sha1.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

std::string Hex(const uint8* digest)
{
    std::string text;
    char two[3];
    for (int i = 0; i < Sha1::DigestSize; ++i) {
        std::snprintf(two, sizeof two, "%02x", digest[i]);
        text += two;
    }
    return text;
}

std::string DigestOf(const std::string& message, size_t piece)
{
    Sha1 hash;
    for (size_t at = 0; at < message.size(); at += piece) {
        const size_t take = std::min(piece, message.size() - at);
        hash.Add(message.data() + at, static_cast<uint32>(take));
    }
    uint8 digest[Sha1::DigestSize];
    hash.Finish(digest);
    return Hex(digest);
}

// The FIPS 180 / RFC 3174 test messages, and lengths on both sides of the padding boundaries
// (55 bytes still fit the length into the block, 56 need another), checked against an
// independent implementation.
TEST(Sha1, KnownDigests)
{
    const std::string ascending = [] {
        std::string s;
        for (int round = 0; round < 3; ++round) {
            for (int i = 0; i < 256; ++i) {
                s += static_cast<char>(i);
            }
        }
        return s;
    }();
    const struct {
        const char* name;
        std::string message;
        const char* digest;
    } cases[] = {
        {"empty", "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"two blocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {"0123456701234567 x 40", [] {
             std::string s;
             for (int i = 0; i < 10; ++i) {
                 s += "0123456701234567012345670123456701234567012345670123456701234567";
             }
             return s;
         }(),
         "dea356a2cddd90c7a7ecedc5ebb563934f460452"},
        {"a x 1000000", std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
        {"a x 55", std::string(55, 'a'), "c1c8bbdc22796e28c0e15163d20899b65621d65a"},
        {"a x 56", std::string(56, 'a'), "c2db330f6083854c99d4b5bfb6e8f29f201be699"},
        {"a x 63", std::string(63, 'a'), "03f09f5b158a7a8cdad920bddc29b81c18a551f5"},
        {"a x 64", std::string(64, 'a'), "0098ba824b5c16427bd7a1122a5a442a25ec644d"},
        {"a x 119", std::string(119, 'a'), "ee971065aaa017e0632a8ca6c77bb3bf8b1dfc56"},
        {"a x 120", std::string(120, 'a'), "f34c1488385346a55709ba056ddd08280dd4c6d6"},
        {"all byte values", ascending, "ac2a264c8ec1f4232a40854e8239bc3a697ab1d2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Whole, byte by byte, and in pieces that straddle the 64-byte blocks.
        EXPECT_EQ(DigestOf(c.message, c.message.size() + 1), c.digest);
        if (c.message.size() < 5000) {
            EXPECT_EQ(DigestOf(c.message, 1), c.digest);
        }
        EXPECT_EQ(DigestOf(c.message, 37), c.digest);
    }
}

TEST(Sha1, FinishStartsOver)
{
    Sha1 hash;
    uint8 digest[Sha1::DigestSize];
    hash.Add("ignored", 7);
    hash.Finish(digest);
    hash.Add("abc", 3);
    hash.Finish(digest);
    EXPECT_EQ(Hex(digest), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

}  // namespace
