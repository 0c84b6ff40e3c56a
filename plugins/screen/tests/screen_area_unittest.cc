// Copyright the Velmora authors.

#include "plugins/screen/screen_area.h"

#include <gtest/gtest.h>

#include <climits>

namespace screen {
namespace {

// One case: the requested rectangle, whether any part of it lies on a 320 x 240 screen, and the
// clipped rectangle expected when it does.
struct AreaCase {
  ScreenRect requested;
  bool on_screen;
  ScreenRect expected;
};

class ScreenAreaTest : public ::testing::TestWithParam<AreaCase> {};

TEST_P(ScreenAreaTest, FitsToTheScreen) {
  const AreaCase& c = GetParam();
  // Filled with -1 so that any field ClipToScreen leaves unset shows up as a mismatch.
  ScreenRect clipped{-1, -1, -1, -1};
  ASSERT_EQ(ClipToScreen(c.requested, 320, 240, &clipped), c.on_screen);
  if (!c.on_screen)
    return;
  EXPECT_EQ(clipped.x, c.expected.x);
  EXPECT_EQ(clipped.y, c.expected.y);
  EXPECT_EQ(clipped.width, c.expected.width);
  EXPECT_EQ(clipped.height, c.expected.height);
}

// A zero or negative width or height reaches the screen edge: {10, 20, 0, -5} gives 310 x 220.
// {300, 200, 100, 100} keeps 20 x 40, and {-50, -10, 100, 30} moves to 0, 0 and keeps 50 x 20. The
// INT_MAX and INT_MIN cases must be reported as off the screen.
INSTANTIATE_TEST_SUITE_P(
    Cases,
    ScreenAreaTest,
    ::testing::Values(AreaCase{{0, 0, 0, 0}, true, {0, 0, 320, 240}},        // whole screen
                      AreaCase{{10, 20, 100, 80}, true, {10, 20, 100, 80}},  // inside
                      AreaCase{{10, 20, 0, -5}, true, {10, 20, 310, 220}},   // to the edges
                      AreaCase{{300, 200, 100, 100}, true, {300, 200, 20, 40}},
                      AreaCase{{-50, -10, 100, 30}, true, {0, 0, 50, 20}},
                      AreaCase{{320, 0, 10, 10}, false, {}},  // just right of the screen
                      AreaCase{{-20, 0, 20, 10}, false, {}},
                      AreaCase{{INT_MAX, INT_MAX, INT_MAX, INT_MAX}, false, {}},
                      AreaCase{{INT_MIN, INT_MIN, INT_MAX, INT_MAX}, false, {}}));

// A screen of zero width has no area, even for the whole-screen request.
TEST(ScreenAreaTest, NoScreenNoArea) {
  ScreenRect clipped;
  EXPECT_FALSE(ClipToScreen({0, 0, 0, 0}, 0, 240, &clipped));
}

}  // namespace
}  // namespace screen
