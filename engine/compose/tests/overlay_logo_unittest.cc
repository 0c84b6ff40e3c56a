// Copyright the Velmora authors.
// The logo: placement, choice by output width, refusal when it does not fit, the blend formula,
// and that the embedded pictures land upright in a bottom-up frame.

#include "engine/compose/overlay_logo.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <vector>

#include "engine/compose/logo_artwork.h"

namespace {

TEST(LogoTest, NinePlacements) {
  // 100 x 50 frame, 20 x 10 picture: margins mx 80, my 40.
  struct Case {
    LogoPlacement placement;
    int column, row;
  } cases[] = {
      {LogoPlacement::kTopLeft, 14, 30},     {LogoPlacement::kTopCentre, 40, 30},
      {LogoPlacement::kTopRight, 66, 30},    {LogoPlacement::kMiddleLeft, 14, 20},
      {LogoPlacement::kCentre, 40, 20},      {LogoPlacement::kMiddleRight, 66, 20},
      {LogoPlacement::kBottomLeft, 14, 10},  {LogoPlacement::kBottomCentre, 40, 10},
      {LogoPlacement::kBottomRight, 66, 10},
  };
  for (const Case& c : cases) {
    const LogoPosition position = PlaceLogo(c.placement, 100, 50, 20, 10);
    EXPECT_EQ(position.column, c.column) << static_cast<int>(c.placement);
    EXPECT_EQ(position.row, c.row) << static_cast<int>(c.placement);
  }
}

TEST(LogoTest, ChosenByWidthAndRefusedWhenItDoesNotFit) {
  struct Case {
    int width, height;
    bool loaded;
    int logo_width, logo_height;
  } cases[] = {
      {480, 360, true, 72, 18}, {481, 360, true, 81, 21}, {1920, 1080, true, 81, 21},
      {86, 28, true, 72, 18},   {85, 28, false, 0, 0},    {86, 27, false, 0, 0},
      {481, 31, true, 81, 21},  {481, 30, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    const auto logo = LoadLogo(c.width, c.height);
    ASSERT_EQ(logo.has_value(), c.loaded);
    if (!logo)
      continue;
    EXPECT_EQ(logo->width, c.logo_width);
    EXPECT_EQ(logo->height, c.logo_height);
    EXPECT_EQ(logo->column, c.width - c.logo_width - 14);
    EXPECT_EQ(logo->row, c.height - c.logo_height - 10);
  }
}

TEST(LogoTest, BlendFormula) {
  struct Case {
    uint8_t alpha;
    uint8_t expected;  // logo colour 200 over frame colour 40
  } cases[] = {
      {0, 40},    {251, 200},
      {255, 200}, {250, 197},  // t = (5 x 255) >> 8 = 4: (200 x 250 + 40 x 4) / 254
      {128, 120},              // t = 126: (200 x 128 + 40 x 126) / 254
      {1, 40},                 // t = 253: (200 + 40 x 253) / 254 = 40.6
  };
  for (const Case& c : cases) {
    LogoPicture logo;
    logo.width = logo.height = 1;
    logo.bgra = {200, 200, 200, c.alpha};
    logo.column = 1;
    logo.row = 1;
    std::vector<uint8_t> frame(3 * 3 * 3, 40);
    BlendLogo(logo, frame.data(), 3, 3);
    EXPECT_EQ(frame[(1 * 3 + 1) * 3], c.expected) << int{c.alpha};
    EXPECT_EQ(frame[0], 40);
  }
  // A picture reaching outside the frame is cut, not written past it.
  LogoPicture big;
  big.width = big.height = 4;
  big.bgra.assign(4 * 4 * 4, 255);
  big.column = big.row = -2;
  std::vector<uint8_t> frame(2 * 2 * 3, 0);
  BlendLogo(big, frame.data(), 2, 2);
  EXPECT_EQ(frame, std::vector<uint8_t>(2 * 2 * 3, 255));
}

TEST(LogoTest, EmbeddedPicturesDecodeUprightAndGarbageIsRefused) {
  struct Artwork {
    const uint8_t* png;
    size_t size;
  };
  for (const Artwork& artwork :
       {Artwork{kLogoSmallPng, kLogoSmallPngSize}, Artwork{kLogoLargePng, kLogoLargePngSize}}) {
    const uint8_t* png = artwork.png;
    const size_t size = artwork.size;
    const auto logo = DecodeLogoPng(png, size);
    ASSERT_TRUE(logo);
    // libpng's own top-first reading: its first row must be the logo's last (top) row.
    png_image image;
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&image, png, size));
    image.format = PNG_FORMAT_BGRA;
    std::vector<uint8_t> top_first(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, top_first.data(), 0, nullptr));
    const size_t row = static_cast<size_t>(logo->width) * 4;
    for (int y = 0; y < logo->height; ++y) {
      ASSERT_EQ(std::memcmp(top_first.data() + y * row,
                            logo->bgra.data() + (logo->height - 1 - y) * row, row),
                0);
    }
    // White artwork with some transparency.
    bool opaque_white = false, transparent = false;
    for (size_t i = 0; i < logo->bgra.size(); i += 4) {
      opaque_white |= logo->bgra[i + 3] == 255 && logo->bgra[i] == 255;
      transparent |= logo->bgra[i + 3] == 0;
    }
    EXPECT_TRUE(opaque_white && transparent);
  }
  const uint8_t garbage[] = {0x89, 'P', 'N', 'G', 1, 2, 3};
  EXPECT_FALSE(DecodeLogoPng(garbage, sizeof(garbage)));
  EXPECT_FALSE(DecodeLogoPng(nullptr, 10));
  EXPECT_FALSE(DecodeLogoPng(kLogoSmallPng, kLogoSmallPngSize / 2));  // cut short
}

}  // namespace
