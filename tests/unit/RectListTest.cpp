#include "geometry/RectList.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<Rect> ReadAll(RectList& list)
{
    std::vector<Rect> out;
    Rect r;
    for (bool ok = list.First(&r); ok; ok = list.Next(&r)) {
        out.push_back(r);
    }
    return out;
}

std::vector<int32> Tops(const std::vector<Rect>& rects)
{
    std::vector<int32> tops;
    for (const Rect& r : rects) {
        tops.push_back(r.top);
    }
    return tops;
}

}

TEST(RectListTest, ReadsFromLastAddedToFirst)
{
    RectList list;
    Rect r;
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_FALSE(list.First(&r));
    EXPECT_FALSE(list.Next(&r));

    list.Add(MakeRect(0, 1, 2, 3));
    list.Add(MakeRect(0, 2, 2, 3));
    list.Add(MakeRect(0, 3, 2, 4));
    EXPECT_EQ((std::vector<int32>{3, 2, 1}), Tops(ReadAll(list)));
    // A second pass starts over from the last one.
    EXPECT_EQ((std::vector<int32>{3, 2, 1}), Tops(ReadAll(list)));
}

TEST(RectListTest, NextAfterFirstOnOneRectangleIsFalse)
{
    RectList list;
    list.Add(MakeRect(1, 2, 3, 4));
    Rect r;
    ASSERT_TRUE(list.First(&r));
    EXPECT_EQ(2, r.top);
    EXPECT_FALSE(list.Next(&r));
    EXPECT_EQ(2, r.top);
}

TEST(RectListTest, GrowsByTenAndKeepsContents)
{
    RectList list;
    EXPECT_EQ(10, list.Capacity());
    for (int32 i = 0; i < 10; ++i) {
        ASSERT_TRUE(list.Add(MakeRect(0, i, 1, i + 1)));
    }
    EXPECT_EQ(10, list.Capacity());
    ASSERT_TRUE(list.Add(MakeRect(0, 10, 1, 11)));
    EXPECT_EQ(20, list.Capacity());
    for (int32 i = 11; i < 21; ++i) {
        ASSERT_TRUE(list.Add(MakeRect(0, i, 1, i + 1)));
    }
    EXPECT_EQ(30, list.Capacity());
    EXPECT_EQ(21, list.Count());

    std::vector<int32> expected;
    for (int32 i = 20; i >= 0; --i) {
        expected.push_back(i);
    }
    EXPECT_EQ(expected, Tops(ReadAll(list)));
}

TEST(RectListTest, ClearKeepsCapacityAndRestartsReading)
{
    RectList list;
    for (int32 i = 0; i < 15; ++i) {
        list.Add(MakeRect(0, i, 1, i + 1));
    }
    list.Clear();
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(0, list.Count());
    EXPECT_EQ(20, list.Capacity());
    Rect r;
    EXPECT_FALSE(list.First(&r));
    list.Add(MakeRect(5, 6, 7, 8));
    EXPECT_EQ((std::vector<int32>{6}), Tops(ReadAll(list)));
}

TEST(RectListTest, SortByTopReadsAscending)
{
    RectList list;
    list.Add(MakeRect(0, 40, 1, 41));
    list.Add(MakeRect(0, 0, 1, 1));
    list.Add(MakeRect(0, 20, 1, 21));
    list.SortByTop();
    EXPECT_EQ((std::vector<int32>{0, 20, 40}), Tops(ReadAll(list)));

    // Past the inline storage, from banded (ascending) and scrambled input alike.
    RectList big;
    for (int32 i = 0; i < 37; ++i) {
        big.Add(MakeRect(0, (i * 17) % 37, 1, 100));
    }
    big.SortByTop();
    std::vector<int32> tops = Tops(ReadAll(big));
    ASSERT_EQ(37u, tops.size());
    for (int32 i = 0; i < 37; ++i) {
        EXPECT_EQ(i, tops[i]);
    }
}
