// Copyright the Velmora authors.

#include "weblogin/window_region.h"

#include <gtest/gtest.h>

namespace weblogin {
namespace {

// True when some span on row y covers x; each span is half-open, so x1 itself is outside it.
bool Contains(const std::vector<RegionSpan>& spans, int x, int y) {
  for (const RegionSpan& s : spans) {
    if (s.y == y && x >= s.x0 && x < s.x1)
      return true;
  }
  return false;
}

TEST(WindowRegionTest, SmallCornerEllipsesCutOnlyTheCornerPixels) {
  // With 3x3 ellipses, cx is 1.5 and rx is 1, and only row 0 is a corner row. Its outer pixel
  // gives dx = dy = 1, and 2 > 1, so the inset becomes 1 and is capped there. Each corner loses
  // exactly one pixel, which gives the area minus 4.
  const auto spans = RoundedRectSpans(560, 395, 3, 3);
  ASSERT_EQ(spans.size(), 395u);
  long area = 0;
  for (const RegionSpan& s : spans)
    area += s.x1 - s.x0;
  EXPECT_EQ(area, 560L * 395 - 4);
  for (auto [x, y] : {std::pair{0, 0}, {559, 0}, {0, 394}, {559, 394}})
    EXPECT_FALSE(Contains(spans, x, y)) << x << "," << y;
  for (auto [x, y] : {std::pair{1, 0}, {0, 1}, {558, 394}, {559, 393}, {280, 200}})
    EXPECT_TRUE(Contains(spans, x, y)) << x << "," << y;
}

TEST(WindowRegionTest, LargerEllipsesRoundSymmetrically) {
  // With 20x20 ellipses, row 0 has dy = 1, so any nonzero dx is outside and the inset runs to its
  // cap of 10. Row 15 folds to row 14, which is past the 10 corner rows, so it is full width.
  const auto spans = RoundedRectSpans(40, 30, 20, 20);
  ASSERT_EQ(spans.size(), 30u);
  EXPECT_GT(spans[0].x0, 3);
  EXPECT_EQ(spans[15].x0, 0);
  for (int y = 0; y < 30; ++y) {
    EXPECT_EQ(spans[y].x0, 40 - spans[y].x1) << y;  // left mirrors right
    EXPECT_EQ(spans[y].x0, spans[29 - y].x0) << y;  // top mirrors bottom
    if (y > 0 && y < 15) {
      EXPECT_LE(spans[y].x0, spans[y - 1].x0) << y;  // widening towards the middle
    }
  }
}

TEST(WindowRegionTest, DegenerateSizes) {
  // A width below 1 or a height below 1 returns no rows at all.
  EXPECT_TRUE(RoundedRectSpans(0, 10, 3, 3).empty());
  EXPECT_TRUE(RoundedRectSpans(10, -1, 3, 3).empty());
  // The 50x50 ellipse is clamped to 1x1, which makes rx zero, so no inset is applied.
  const auto one = RoundedRectSpans(1, 1, 50, 50);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].x1 - one[0].x0, 1);
}

}  // namespace
}  // namespace weblogin
