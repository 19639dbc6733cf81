#include "auth/Des.h"

#include <gtest/gtest.h>

#include <random>

#include "support/ReferenceDes.h"

using testsupport::DesBytes;
using testsupport::HexBytes;
using testsupport::MirrorBits;

namespace {

struct KnownAnswer {
    const char* key;
    const char* plain;
    const char* cipher;
};

// Published standard DES vectors: the classic worked example, and entries of the NBS
// initial-permutation, variable-key and S-box known-answer tables.
const KnownAnswer StandardVectors[] = {
    {"133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"},
    {"0123456789ABCDEF", "4E6F772069732074", "3FA40E8A984D4815"},
    {"0101010101010101", "8000000000000000", "95F8A5E5DD31D900"},
    {"0101010101010101", "4000000000000000", "DD7F121CA5015619"},
    {"8001010101010101", "0000000000000000", "95A8D72813DAA94D"},
    {"7CA110454A1A6E57", "01A1D6D039776742", "690F5B0D9A26939B"},
    {"0131D9619DC1376E", "5CD54CA83DEF57DA", "7A389D10354BD271"},
    {"07A1133E4A0B2686", "0248D43806F67172", "868EBB51CAB4599A"},
    {"3849674C2602319E", "51454B582DDF440A", "7178876E01F19B2A"},
    {"04B915BA43FEB5B6", "42FD443059577FA2", "AF37FB421F8C4095"},
};

DesBytes RunDes(const DesBytes& key, uint16 mode, const DesBytes& in)
{
    KeySchedule schedule;
    DesSetKey(key.data(), mode, &schedule);
    DesBytes out{};
    DesBlock(in.data(), out.data(), &schedule);
    return out;
}

}  // namespace

// The product's keys are bit-mirrored, so a standard vector's key goes in mirrored.
TEST(Des, StandardVectorsWithMirroredKeyBytes)
{
    for (const KnownAnswer& v : StandardVectors) {
        SCOPED_TRACE(v.key);
        DesBytes key = MirrorBits(HexBytes(v.key));
        EXPECT_EQ(RunDes(key, DesEncrypt, HexBytes(v.plain)), HexBytes(v.cipher));
        EXPECT_EQ(RunDes(key, DesDecrypt, HexBytes(v.cipher)), HexBytes(v.plain));
    }
}

// The yardstick itself must meet the same vectors, or agreement with it proves nothing.
TEST(Des, ReferenceMeetsStandardVectors)
{
    for (const KnownAnswer& v : StandardVectors) {
        SCOPED_TRACE(v.key);
        EXPECT_EQ(testsupport::ReferenceDesEncrypt(HexBytes(v.key), HexBytes(v.plain)),
                  HexBytes(v.cipher));
    }
}

TEST(Des, AgreesWithReferenceOnRandomKeysAndBlocks)
{
    std::mt19937 random(20261222);
    for (int trial = 0; trial < 200; ++trial) {
        DesBytes key, block;
        for (int i = 0; i < 8; ++i) {
            key[i] = static_cast<uint8_t>(random());
            block[i] = static_cast<uint8_t>(random());
        }
        DesBytes expected = testsupport::ReferenceDesEncrypt(MirrorBits(key), block);
        ASSERT_EQ(RunDes(key, DesEncrypt, block), expected) << "trial " << trial;
        ASSERT_EQ(RunDes(key, DesDecrypt, expected), block) << "trial " << trial;
    }
}

// Any mode but 1 encrypts; the most significant bit of each key byte is the dropped parity
// bit, so flipping it changes nothing while flipping the lowest bit does.
TEST(Des, ModeAndParityBits)
{
    DesBytes key = HexBytes("0123456789ABCDEF");
    DesBytes block = HexBytes("4E6F772069732074");
    DesBytes encrypted = RunDes(key, DesEncrypt, block);
    EXPECT_EQ(RunDes(key, 7, block), encrypted);
    EXPECT_NE(RunDes(key, DesDecrypt, block), encrypted);

    DesBytes parityFlipped = key;
    for (uint8_t& b : parityFlipped)
        b ^= 0x80;
    EXPECT_EQ(RunDes(parityFlipped, DesEncrypt, block), encrypted);
    DesBytes lowFlipped = key;
    lowFlipped[3] ^= 0x01;
    EXPECT_NE(RunDes(lowFlipped, DesEncrypt, block), encrypted);
}

TEST(Des, BlockInPlace)
{
    DesBytes key = MirrorBits(HexBytes("133457799BBCDFF1"));
    KeySchedule schedule;
    DesSetKey(key.data(), DesEncrypt, &schedule);
    DesBytes buffer = HexBytes("0123456789ABCDEF");
    DesBlock(buffer.data(), buffer.data(), &schedule);
    EXPECT_EQ(buffer, HexBytes("85E813540F0AB405"));
}

// Two schedules live side by side: setting one key does not disturb blocks run under another.
TEST(Des, SchedulesAreIndependent)
{
    DesBytes keyA = MirrorBits(HexBytes("133457799BBCDFF1"));
    DesBytes keyB = MirrorBits(HexBytes("0123456789ABCDEF"));
    KeySchedule a, b;
    DesSetKey(keyA.data(), DesEncrypt, &a);
    DesSetKey(keyB.data(), DesEncrypt, &b);
    DesBytes in = HexBytes("0123456789ABCDEF"), out{};
    DesBlock(in.data(), out.data(), &a);
    EXPECT_EQ(out, HexBytes("85E813540F0AB405"));
}
