#include "input/PointerInjector.h"

#include "support/RecordingInputSink.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

typedef std::vector<std::string> Events;

struct Step {
    int32 x;
    int32 y;
    uint32 mask;
    Events expected;
};

void RunSteps(const char* name, const std::vector<Step>& steps)
{
    RecordingInputSink sink;
    PointerInjector pointer(sink);
    for (size_t i = 0; i < steps.size(); ++i) {
        pointer.PointerEvent(steps[i].x, steps[i].y, steps[i].mask);
        EXPECT_EQ(steps[i].expected, sink.Take()) << name << ", step " << i;
    }
}

}

TEST(PointerInjectorTest, InjectsOnlyChanges)
{
    RunSteps("first event always moves", {{0, 0, 0, {"mouse 0x8001 0 0"}}});
    RunSteps("repeat injects nothing", {{10, 20, 0, {"mouse 0x8001 10 20"}}, {10, 20, 0, {}}});
    RunSteps("left press and release in place",
        {{10, 20, 0, {"mouse 0x8001 10 20"}}, {10, 20, 1, {"mouse 0x8002 10 20"}},
         {10, 20, 0, {"mouse 0x8004 10 20"}}});
    RunSteps("move with right press",
        {{10, 20, 0, {"mouse 0x8001 10 20"}}, {11, 20, 4, {"mouse 0x8009 11 20"}},
         {11, 20, 0, {"mouse 0x8010 11 20"}}});
    RunSteps("left and middle together",
        {{10, 20, 0, {"mouse 0x8001 10 20"}}, {10, 20, 3, {"mouse 0x8022 10 20"}},
         {10, 21, 0, {"mouse 0x8045 10 21"}}});
    RunSteps("first event with buttons", {{5, 6, 7, {"mouse 0x802b 5 6"}}});
    RunSteps("only y changes", {{5, 6, 0, {"mouse 0x8001 5 6"}}, {5, 7, 0, {"mouse 0x8001 5 7"}}});
    // Wheel bits are neither compared nor stored on their own.
    RunSteps("wheel bits alone",
        {{10, 20, 0, {"mouse 0x8001 10 20"}}, {10, 20, 8, {}}, {10, 20, 16, {}},
         {10, 20, 0xF8, {}}, {10, 20, 0xF9, {"mouse 0x8002 10 20"}}, {10, 20, 0x01, {}}});
    RunSteps("coordinates pass unchanged",
        {{65535, 65535, 0, {"mouse 0x8001 65535 65535"}}, {70000, -3, 0, {"mouse 0x8001 70000 -3"}}});
}

TEST(PointerInjectorTest, ViewersHaveTheirOwnState)
{
    RecordingInputSink sink;
    PointerInjector first(sink);
    PointerInjector second(sink);
    first.PointerEvent(10, 10, 1);
    EXPECT_EQ(Events{"mouse 0x8003 10 10"}, sink.Take());
    second.PointerEvent(10, 10, 1);
    EXPECT_EQ(Events{"mouse 0x8003 10 10"}, sink.Take());
}

TEST(PointerInjectorTest, ReleaseButtonsEndsADrag)
{
    RecordingInputSink sink;
    PointerInjector pointer(sink);
    pointer.ReleaseButtons();
    EXPECT_EQ(Events{}, sink.Take());

    pointer.PointerEvent(100, 200, 1);
    pointer.PointerEvent(300, 400, 1 | 4 | 8);
    sink.Take();
    pointer.ReleaseButtons();
    EXPECT_EQ(Events{"mouse 0x8014 300 400"}, sink.Take());
    pointer.ReleaseButtons();
    EXPECT_EQ(Events{}, sink.Take());
    // Released means released: the next event sees no button down, the wheel bit as it was.
    pointer.PointerEvent(300, 400, 8);
    EXPECT_EQ(Events{}, sink.Take());
    pointer.PointerEvent(300, 400, 2);
    EXPECT_EQ(Events{"mouse 0x8020 300 400"}, sink.Take());
    pointer.ReleaseButtons();
    EXPECT_EQ(Events{"mouse 0x8040 300 400"}, sink.Take());

    // Only wheel bits in the last mask: nothing held on the device.
    PointerInjector wheel(sink);
    wheel.PointerEvent(1, 1, 0x18);
    sink.Take();
    wheel.ReleaseButtons();
    EXPECT_EQ(Events{}, sink.Take());
}

TEST(PointerInjectorTest, ScaleToAbsolute)
{
    struct Case {
        int32 position;
        int32 extent;
        int32 expected;
    } cases[] = {
        {0, 800, 40},
        {799, 800, 65494},
        {400, 800, 32808},
        {1, 3, 32767},
        // Beyond the screen: the last pixel, never above 65535, no 32-bit overflow.
        {800, 800, 65494},
        {65535, 800, 65494},
        {65535, 65535, 65535},
        {-1, 800, 40},
        {5, 1, 32767},
        {5, 0, 0},
        {5, -4, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, PointerInjector::ScaleToAbsolute(c.position, c.extent))
            << c.position << " of " << c.extent;
    }
}

// Every pixel of a screen, edges included, is where the system puts the pointer back, with
// either of its mappings of the absolute range.
TEST(PointerInjectorTest, EveryPixelMapsBackToItself)
{
    for (int32 extent : {1, 2, 3, 240, 320, 480, 600, 768, 800, 1024, 1080, 1920, 4096}) {
        for (int32 x = 0; x < extent; ++x) {
            const int64_t absolute = PointerInjector::ScaleToAbsolute(x, extent);
            ASSERT_EQ(absolute * extent / 65536, x) << x << " of " << extent;
            ASSERT_EQ(absolute * extent / 65535, x) << x << " of " << extent;
        }
    }
}
