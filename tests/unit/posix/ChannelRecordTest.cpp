#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ui/posix/ChannelRecord.h"

namespace {

ChannelRecord Sample(uint32 payloadSize)
{
    ChannelRecord r = MakeChannelRecord(0x004A, 0xDEADBEEF, -2);
    r.payloadSize = payloadSize;
    for (uint32 i = 0; i < payloadSize; ++i) r.payload[i] = static_cast<uint8>(i * 7 + 1);
    return r;
}

std::vector<uint8> Wire(const ChannelRecord& r)
{
    std::vector<uint8> out(ChannelMaxRecordSize);
    out.resize(EncodeChannelRecord(r, out.data()));
    return out;
}

void ExpectSame(const ChannelRecord& a, const ChannelRecord& b)
{
    EXPECT_EQ(a.message, b.message);
    EXPECT_EQ(a.wParam, b.wParam);
    EXPECT_EQ(a.lParam, b.lParam);
    ASSERT_EQ(a.payloadSize, b.payloadSize);
    EXPECT_EQ(0, std::memcmp(a.payload, b.payload, a.payloadSize));
}

TEST(ChannelRecord, WireLayoutIsLittleEndianAfterMagic)
{
    ChannelRecord r = MakeChannelRecord(0x7FFE, 1, 0x01020304);
    r.payloadSize = 2;
    r.payload[0] = 0xAB;
    r.payload[1] = 0xCD;
    const std::vector<uint8> expected = { 'V', 'T', 'S', 'C', 0xFE, 0x7F, 0, 0, 1, 0, 0, 0,
                                          4, 3, 2, 1, 2, 0, 0, 0, 0xAB, 0xCD };
    EXPECT_EQ(Wire(r), expected);
}

TEST(ChannelRecord, RoundTripsWholeAndByteByByte)
{
    for (uint32 size : {0u, 8u, ChannelMaxPayload}) {
        SCOPED_TRACE(size);
        ChannelRecord sent = Sample(size);
        std::vector<uint8> wire = Wire(sent);
        ASSERT_EQ(wire.size(), ChannelHeaderSize + size);

        ChannelReader whole;
        ChannelRecord got = {};
        uint32 taken = 0;
        ASSERT_EQ(whole.Take(wire.data(), wire.size(), &taken, &got), ChannelComplete);
        EXPECT_EQ(taken, wire.size());
        ExpectSame(sent, got);

        ChannelReader bytewise;
        for (size_t i = 0; i + 1 < wire.size(); ++i) {
            ASSERT_EQ(bytewise.Take(&wire[i], 1, &taken, &got), ChannelNeedMore) << i;
            EXPECT_EQ(taken, 1u);
            EXPECT_TRUE(bytewise.Partial());
        }
        got = {};
        ASSERT_EQ(bytewise.Take(&wire.back(), 1, &taken, &got), ChannelComplete);
        EXPECT_FALSE(bytewise.Partial());
        ExpectSame(sent, got);
    }
}

TEST(ChannelRecord, TakesOnlyUpToTheEndOfTheFirstRecord)
{
    ChannelRecord first = Sample(3), second = MakeChannelRecord(0x0010, 0, 0);
    std::vector<uint8> wire = Wire(first), tail = Wire(second);
    wire.insert(wire.end(), tail.begin(), tail.end());

    ChannelReader reader;
    ChannelRecord got = {};
    uint32 taken = 0;
    ASSERT_EQ(reader.Take(wire.data(), wire.size(), &taken, &got), ChannelComplete);
    ASSERT_EQ(taken, ChannelHeaderSize + 3);
    ExpectSame(first, got);
    uint32 rest = 0;
    ASSERT_EQ(reader.Take(wire.data() + taken, wire.size() - taken, &rest, &got), ChannelComplete);
    EXPECT_EQ(taken + rest, wire.size());
    ExpectSame(second, got);
}

TEST(ChannelRecord, HostileHeadersAreMalformedForGood)
{
    auto withLength = [](uint32 length) {
        std::vector<uint8> w = Wire(MakeChannelRecord(0x7FFB, 0, 0));
        std::memcpy(&w[16], &length, 4);  // the test host is little-endian too
        return w;
    };
    std::vector<uint8> badMagic = Wire(MakeChannelRecord(0x7FFB, 0, 0));
    badMagic[0] = 'X';
    const std::vector<std::vector<uint8>> cases = {
        badMagic, withLength(ChannelMaxPayload + 1), withLength(0xFFFFFFFFu), withLength(0x80000000u)};
    for (const auto& wire : cases) {
        ChannelReader reader;
        ChannelRecord got = {};
        uint32 taken = 0;
        EXPECT_EQ(reader.Take(wire.data(), wire.size(), &taken, &got), ChannelMalformed);
        // Even a well-formed record is refused afterwards: the stream cannot be resynchronised.
        std::vector<uint8> good = Wire(Sample(1));
        EXPECT_EQ(reader.Take(good.data(), good.size(), &taken, &got), ChannelMalformed);
        EXPECT_EQ(taken, 0u);
    }
}

TEST(ChannelRecord, EncodeRefusesOversizePayload)
{
    ChannelRecord r = Sample(0);
    r.payloadSize = ChannelMaxPayload + 1;
    uint8 out[ChannelMaxRecordSize + 8];
    EXPECT_EQ(EncodeChannelRecord(r, out), 0u);
}

}  // namespace
