#include "input/KeyInjector.h"
#include "input/PointerInjector.h"
#include "platform/Input.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace {

bool Down(int32 vk)
{
    return (InputGetKeyState(vk) & InputKeyStateDown) != 0;
}

}

// The real user32 path: what is injected is what the key-state query then reports, which is
// all the modifier logic relies on.
TEST(PlatformInputTest, InjectedKeysShowInTheKeyState)
{
    EXPECT_EQ(0x1Cu, InputMapVirtualKey(VK_RETURN, InputMapVirtualKeyToScanCode));
    EXPECT_EQ(0x1Eu, InputMapVirtualKey('A', InputMapVirtualKeyToScanCode));

    const uint8 f13 = VK_F13;
    InputKeybdEvent(f13, static_cast<uint8>(InputMapVirtualKey(f13, 0)), 0, 0);
    EXPECT_TRUE(Down(f13));
    InputKeybdEvent(f13, static_cast<uint8>(InputMapVirtualKey(f13, 0)), InputKeyEventKeyUp, 0);
    EXPECT_FALSE(Down(f13));

    KeyInjector keys;
    keys.KeyEvent(0xFFE1, true);  // Shift_L
    EXPECT_TRUE(Down(VK_SHIFT));
    keys.ReleaseAll();
    EXPECT_FALSE(Down(VK_SHIFT));
}

TEST(PlatformInputTest, PointerLandsWhereScaled)
{
    const int32 width = GetSystemMetrics(SM_CXSCREEN);
    const int32 height = GetSystemMetrics(SM_CYSCREEN);
    ASSERT_GT(width, 0);
    PointerInjector pointer;
    // The corners and edges too: every pixel of the screen is reached exactly.
    const POINT spots[] = {{width / 2, height / 4}, {100, 200},     {0, 0},
                           {width - 1, 0},          {0, height - 1}, {width - 1, height - 1},
                           {width - 1, height / 2}, {width / 3, height - 1}};
    for (const POINT& spot : spots) {
        pointer.PointerEvent(PointerInjector::ScaleToAbsolute(spot.x, width),
                             PointerInjector::ScaleToAbsolute(spot.y, height), 0);
        POINT at;
        ASSERT_TRUE(GetCursorPos(&at));
        EXPECT_EQ(spot.x, at.x) << spot.x << "," << spot.y;
        EXPECT_EQ(spot.y, at.y) << spot.x << "," << spot.y;
    }
}
