// The row masks the Hextile encoder works on: the vector forms against the pixel-by-pixel ones
// for every width and pixel size, and the bit helpers for every bit.
#include "screen/RowMasks.h"

#include <gtest/gtest.h>

#include <bitset>
#include <random>
#include <vector>

namespace {

template <class Pixel>
void CheckMasksAgainstScalar(std::mt19937* random)
{
    // Few values, so that equal pixels are common; 16 pixels of room after any row start.
    std::vector<Pixel> block(64);
    for (int round = 0; round < 200; ++round) {
        for (Pixel& p : block) {
            p = static_cast<Pixel>((*random)() % 3 == 0 ? (*random)() : 0x5A);
        }
        const int start = static_cast<int>((*random)() % 32);
        const Pixel* a = block.data() + start;
        const Pixel* b = block.data() + (*random)() % 32;
        for (int32 width = 0; width <= 16; ++width) {
            SCOPED_TRACE(::testing::Message() << sizeof(Pixel) << " bytes, width " << width);
            ASSERT_EQ(EqualMask(a, width, a[0]), EqualMaskScalar(a, width, a[0]));
            ASSERT_EQ(EqualMask(a, width, Pixel(0x5A)), EqualMaskScalar(a, width, Pixel(0x5A)));
            ASSERT_EQ(SameMask(a, b, width), SameMaskScalar(a, b, width));
            ASSERT_EQ(SameMask(a, a + 1, width), SameMaskScalar(a, a + 1, width));
            ASSERT_EQ(EqualMask(a, width, a[0]) >> width, 0u);
        }
    }
}

TEST(RowMasks, VectorMasksMatchPixelByPixel)
{
    std::mt19937 random(1234);
    CheckMasksAgainstScalar<uint8>(&random);
    CheckMasksAgainstScalar<uint16>(&random);
    CheckMasksAgainstScalar<uint32>(&random);
}

TEST(RowMasks, LowestBitAndBitCount)
{
    for (int32 bit = 0; bit < 32; ++bit) {
        EXPECT_EQ(LowestBit(1u << bit), bit);
        EXPECT_EQ(LowestBit((0xFFFFFFFFu << bit)), bit);
    }
    for (uint32 mask = 0; mask <= 0xFFFF; ++mask) {
        ASSERT_EQ(BitCount(mask), static_cast<int32>(std::bitset<16>(mask).count())) << mask;
    }
    EXPECT_EQ(RowBits(16), 0xFFFFu);
    EXPECT_EQ(RowBits(0), 0u);
}

}  // namespace
