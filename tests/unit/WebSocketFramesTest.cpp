#include "net/WebSocketFrames.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(WebSocketFrames, HeaderSizesAndFields)
{
    const struct {
        std::vector<uint8> bytes;
        int32 size;
        bool fin;
        uint8 opcode;
        uint64 length;
    } cases[] = {
        {{0x82, 0x85, 1, 2, 3, 4}, 6, true, 2, 5},
        {{0x02, 0xFD, 1, 2, 3, 4}, 6, false, 2, 125},
        {{0x80, 0xFE, 0x01, 0x00, 9, 9, 9, 9}, 8, true, 0, 256},
        {{0x89, 0xFE, 0xFF, 0xFF, 9, 9, 9, 9}, 8, true, 9, 65535},
        {{0x82, 0xFF, 0, 0, 0, 1, 0, 0, 0, 0, 5, 6, 7, 8}, 14, true, 2, 0x100000000ull},
        {{0x82, 0x7F, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0}, 10, true, 2, 0x123456789ABCDEF0ull},
        {{0x81, 0x00}, 2, true, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        ASSERT_EQ(WebSocketHeaderSize(c.bytes[1]), c.size);
        ASSERT_EQ(c.bytes.size(), static_cast<size_t>(c.size));
        WebSocketFrameHeader header;
        DecodeWebSocketHeader(c.bytes.data(), &header);
        EXPECT_EQ(header.fin, c.fin);
        EXPECT_EQ(header.opcode, c.opcode);
        EXPECT_EQ(header.payloadLength, c.length);
        EXPECT_EQ(header.masked, (c.bytes[1] & 0x80) != 0);
        if (header.masked) {
            EXPECT_EQ(std::vector<uint8>(header.maskKey, header.maskKey + 4),
                      std::vector<uint8>(c.bytes.end() - 4, c.bytes.end()));
        }
    }
}

// The mask repeats every four bytes from the payload's start, whatever piece is unmasked.
TEST(WebSocketFrames, MaskAppliesFromTheOffsetInThePayload)
{
    const uint8 key[4] = {0x11, 0x22, 0x44, 0x88};
    std::vector<uint8> data(11, 0);
    ApplyWebSocketMask(data.data(), 11, key, 0);
    const std::vector<uint8> expected = {0x11, 0x22, 0x44, 0x88, 0x11, 0x22, 0x44, 0x88, 0x11, 0x22, 0x44};
    EXPECT_EQ(data, expected);
    std::vector<uint8> piece(3, 0);
    ApplyWebSocketMask(piece.data(), 3, key, 6);
    EXPECT_EQ(piece, std::vector<uint8>(expected.begin() + 6, expected.begin() + 9));
    ApplyWebSocketMask(data.data() + 5, 6, key, 5);
    ApplyWebSocketMask(data.data(), 5, key, 0);
    EXPECT_EQ(data, std::vector<uint8>(11, 0));
}

TEST(WebSocketFrames, ServerHeadersUseTheShortestForm)
{
    const struct {
        uint64 length;
        std::vector<uint8> header;
    } cases[] = {
        {0, {0x82, 0}},
        {125, {0x82, 125}},
        {126, {0x82, 126, 0, 126}},
        {65535, {0x82, 126, 0xFF, 0xFF}},
        {65536, {0x82, 127, 0, 0, 0, 0, 0, 1, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        uint8 out[WebSocketMaxHeaderSize];
        const int32 size = WriteWebSocketHeader(WebSocketBinary, c.length, out);
        EXPECT_EQ(std::vector<uint8>(out, out + size), c.header);
    }
}

TEST(WebSocketFrames, CloseCodes)
{
    uint16 code = 7;
    const uint8 empty[] = {0};
    EXPECT_TRUE(ReadWebSocketCloseCode(empty, 0, &code));
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(ReadWebSocketCloseCode(empty, 1, &code));
    const struct {
        uint16 code;
        bool valid;
    } cases[] = {
        {0, false},    {999, false},  {1000, true},  {1001, true},  {1003, true},
        {1004, false}, {1005, false}, {1006, false}, {1007, true},  {1014, true},
        {1015, false}, {1016, false}, {2999, false}, {3000, true},  {4999, true},
        {5000, false}, {65535, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        const uint8 payload[] = {static_cast<uint8>(c.code >> 8), static_cast<uint8>(c.code), 'o', 'k'};
        EXPECT_EQ(ReadWebSocketCloseCode(payload, 4, &code), c.valid);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(ReadWebSocketCloseCode(payload, 2, &code), c.valid);
    }
}

}  // namespace
