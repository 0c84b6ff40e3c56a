// Copyright the Velmora authors.

#include "plugins/picture/bitmap.h"

#include <gtest/gtest.h>

namespace picture {
namespace {

// A 3 x 2 top-down raster with padded rows becomes bottom-up BGR or BGRA with 4-byte rows.
TEST(BitmapTest, TopDownRgbBecomesBottomUpBgr) {
  // Rows of 3 pixels + 2 bytes of row padding in the source.
  const uint8_t rgb[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  0, 0,   // top row
                         10, 11, 12, 13, 14, 15, 16, 17, 18, 0, 0};  // bottom row
  Bitmap out;
  ASSERT_TRUE(BitmapFromTopDownRgb(rgb, 3, 2, 11, false, &out));
  EXPECT_EQ(out.bits, 24);
  EXPECT_EQ(out.stride(), 12);
  const std::vector<uint8_t> expected = {12, 11, 10, 15, 14, 13, 18, 17, 16, 0, 0, 0,
                                         3,  2,  1,  6,  5,  4,  9,  8,  7,  0, 0, 0};
  EXPECT_EQ(out.pixels, expected);

  const uint8_t rgba[] = {1, 2, 3, 0, 5, 6, 7, 255};  // one row of two pixels
  ASSERT_TRUE(BitmapFromTopDownRgb(rgba, 2, 1, 8, true, &out));
  EXPECT_EQ(out.bits, 32);
  EXPECT_EQ(out.pixels, (std::vector<uint8_t>{3, 2, 1, 0, 7, 6, 5, 255}));

  const Bitmap opaque = ToBgra([] {
    Bitmap b;
    BitmapFromTopDownRgb(std::vector<uint8_t>{9, 8, 7}.data(), 1, 1, 3, false, &b);
    return b;
  }());
  EXPECT_EQ(opaque.pixels, (std::vector<uint8_t>{7, 8, 9, 255}));
}

TEST(BitmapTest, RefusesBadRasters) {
  const uint8_t rgb[12] = {};
  Bitmap out;
  out.width = 7;
  EXPECT_FALSE(BitmapFromTopDownRgb(nullptr, 1, 1, 3, false, &out));
  EXPECT_FALSE(BitmapFromTopDownRgb(rgb, 0, 1, 3, false, &out));
  EXPECT_FALSE(BitmapFromTopDownRgb(rgb, 2, 1, 5, false, &out));  // stride shorter than a row
  EXPECT_EQ(out.width, 7);
}

}  // namespace
}  // namespace picture
