// Modifier keys and window-part sizes for the windows that size themselves.
#include <gtest/gtest.h>

#include "platform/KeyState.h"
#include "platform/SystemMetrics.h"

namespace {

TEST(GetKeyState, IsNegativeExactlyWhileTheKeyIsDown) {
    EXPECT_GE(GetKeyState(VK_SHIFT), 0); // nobody holds a key under the offscreen platform
    KeyStateHook_t previous = SetKeyStateHook([](int key) { return key == VK_SHIFT; });
    EXPECT_LT(GetKeyState(VK_SHIFT), 0);
    EXPECT_GE(GetKeyState(VK_CONTROL), 0);
    SetKeyStateHook(previous);
    EXPECT_GE(GetKeyState(VK_SHIFT), 0);
}

TEST(GetSystemMetrics, GivesPositiveSizesForTheWindowParts) {
    for (int index : {SM_CXVSCROLL, SM_CYHSCROLL, SM_CYCAPTION, SM_CXFRAME, SM_CYFRAME})
        EXPECT_GT(GetSystemMetrics(index), 0) << index;
    EXPECT_EQ(GetSystemMetrics(SM_CXBORDER), 1);
    EXPECT_EQ(GetSystemMetrics(SM_CYBORDER), 1);
    EXPECT_EQ(GetSystemMetrics(SM_CXVSCROLL), GetSystemMetrics(SM_CYHSCROLL));
    EXPECT_EQ(GetSystemMetrics(12345), 0);
}

} // namespace
