// Who gives way in the pending table when a newcomer needs a place.
#include "server/PendingPlaces.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Arrival {
    const char* address;
    uint32 atMs;
};

struct PlacesCase {
    const char* name;
    uint32 capacity;
    uint32 perAddress;
    std::vector<Arrival> before;   // placed in this order, none displacing
    uint32 progressAtMs;           // every place before made progress at this time
    Arrival newcomer;
    int displaced;                 // index into before; -1: none
};

class PendingPlacesTest : public ::testing::TestWithParam<PlacesCase> {};

TEST_P(PendingPlacesTest, TheRightPlaceGivesWay)
{
    const PlacesCase& c = GetParam();
    PendingPlaces places(c.capacity, c.perAddress);
    ASSERT_TRUE(places.Valid());
    std::vector<int> holders(c.before.size());
    for (size_t i = 0; i < c.before.size(); ++i) {
        ASSERT_EQ(places.Displaced(c.before[i].address, false, c.before[i].atMs), nullptr) << i;
        ASSERT_TRUE(places.Add(c.before[i].address, &holders[i], false, c.before[i].atMs)) << i;
    }
    for (size_t i = 0; i < c.before.size(); ++i) {
        if (c.progressAtMs != 0) {
            places.Touch(&holders[i], c.progressAtMs);
        }
    }
    void* expected = c.displaced < 0 ? nullptr : &holders[static_cast<size_t>(c.displaced)];
    EXPECT_EQ(places.Displaced(c.newcomer.address, false, c.newcomer.atMs), expected);
}

const std::vector<Arrival> fourFromA = {{"10.0.0.1", 0}, {"10.0.0.1", 10}, {"10.0.0.1", 20},
                                        {"10.0.0.1", 30}};

INSTANTIATE_TEST_SUITE_P(
    Cases, PendingPlacesTest,
    ::testing::Values(
        PlacesCase{"Room", 8, 4, {{"10.0.0.1", 0}}, 0, {"10.0.0.2", 5000}, -1},
        // At its share, an address's stalled oldest makes way for its own newcomer.
        PlacesCase{"ShareReachedOldestStalled", 16, 4, fourFromA, 0, {"10.0.0.1", 2000}, 0},
        // ... but not while every one of them is moving: the share is not a wall.
        PlacesCase{"ShareReachedAllMoving", 16, 4, fourFromA, 1900, {"10.0.0.1", 2000}, -1},
        // Others are not touched by an address at its share.
        PlacesCase{"ShareOfAnotherAddress", 16, 4, fourFromA, 0, {"10.0.0.2", 2000}, -1},
        // Full: the oldest of the address with the most places goes, moving or not.
        PlacesCase{"FullCrowdedAddressGoes", 5, 8,
                   {{"10.0.0.2", 0}, {"10.0.0.1", 10}, {"10.0.0.1", 20}, {"10.0.0.3", 30},
                    {"10.0.0.1", 40}},
                   45, {"10.0.0.4", 50}, 1},
        // Full with one place each: the oldest goes.
        PlacesCase{"FullAllEqual", 3, 8, {{"10.0.0.3", 0}, {"10.0.0.1", 10}, {"10.0.0.2", 20}},
                   25, {"10.0.0.4", 30}, 0}),
    [](const ::testing::TestParamInfo<PlacesCase>& info) { return std::string(info.param.name); });

TEST(PendingPlacesReservationTest, AReservedPlaceCountsAndIsMadeGoodByItsConnection)
{
    PendingPlaces places(2, 8);
    int a = 0, b = 0, c = 0;
    ASSERT_TRUE(places.Add("10.0.0.1", &a, false, 0));
    ASSERT_TRUE(places.Reserve());
    EXPECT_EQ(places.Used(), 2u);
    // A newcomer from the ports finds the table full and displaces the only pending one.
    EXPECT_EQ(places.Displaced("10.0.0.2", false, 10), &a);
    // The connection the reservation was for takes it without displacing anyone.
    EXPECT_EQ(places.Displaced("10.0.0.3", true, 10), nullptr);
    ASSERT_TRUE(places.Add("10.0.0.3", &b, true, 10));
    EXPECT_EQ(places.Reserved(), 0u);
    EXPECT_FALSE(places.Add("10.0.0.4", &c, false, 10));
    places.Remove(&a);
    EXPECT_TRUE(places.Add("10.0.0.4", &c, false, 10));
    EXPECT_EQ(places.Count(), 2u);
}

}  // namespace
