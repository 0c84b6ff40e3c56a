// Copyright the Velmora authors.

#include "engine/compose/overlay_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Draws the same translucent picture into |cairo|: a gradient in alpha across the width (every
// coverage from 0 to 255), an opaque bar and a half-transparent disc, so that runs of all
// lengths, opaque and translucent pixels and holes occur.
void DrawPicture(cairo_t* cairo, int x, int y, int width, int height) {
  cairo_pattern_t* ramp = cairo_pattern_create_linear(x, 0, x + width, 0);
  cairo_pattern_add_color_stop_rgba(ramp, 0, 0.9, 0.2, 0.1, 0.0);
  cairo_pattern_add_color_stop_rgba(ramp, 1, 0.1, 0.8, 0.7, 1.0);
  cairo_set_source(cairo, ramp);
  cairo_rectangle(cairo, x, y, width, height / 3);
  cairo_fill(cairo);
  cairo_pattern_destroy(ramp);
  cairo_set_source_rgba(cairo, 1, 1, 0, 1);
  cairo_rectangle(cairo, x + 3, y + height / 3 + 1, width - 7, 4);
  cairo_fill(cairo);
  cairo_set_source_rgba(cairo, 0.2, 0.4, 1, 0.5);
  cairo_arc(cairo, x + width / 2.0, y + height * 0.75, height / 4.5, 0, 6.3);
  cairo_fill(cairo);
}

// The frame expected after blending |argb| (premultiplied, top-down, at |x|, |y| of an upright
// picture) over the bottom-up |frame|, pixel by pixel: the premultiplied "over" rounded as
// (v + 127) / 255, only in the columns [clip_left, clip_right).
std::vector<uint8_t> Expected(std::vector<uint8_t> frame,
                              int frame_width,
                              int frame_height,
                              const std::vector<uint8_t>& argb,
                              int x,
                              int y,
                              int width,
                              int height,
                              int clip_left,
                              int clip_right) {
  for (int row = 0; row < height; ++row) {
    for (int column = 0; column < width; ++column) {
      const int fx = x + column, fy = y + row;
      if (fx < clip_left || fx >= clip_right || fx < 0 || fy < 0 || fx >= frame_width ||
          fy >= frame_height)
        continue;
      const uint8_t* s = argb.data() + (static_cast<size_t>(row) * width + column) * 4;
      if (s[3] == 0)
        continue;
      uint8_t* d =
          frame.data() + (static_cast<size_t>(frame_height - 1 - fy) * frame_width + fx) * 3;
      for (int c = 0; c < 3; ++c)
        d[c] = static_cast<uint8_t>(s[c] + (d[c] * (255 - s[3]) + 127) / 255);
    }
  }
  return frame;
}

TEST(SpriteTest, BlendsEveryCoverageAsThePremultipliedOverFormula) {
  const int kFrameWidth = 97, kFrameHeight = 41;
  struct Case {
    int x, y, width, height, clip_left, clip_right;
  } const kCases[] = {
      {5, 4, 80, 30, 0, kFrameWidth},     // inside the frame
      {-10, -6, 60, 30, 0, kFrameWidth},  // over the top-left corner
      {70, 20, 50, 30, 0, kFrameWidth},   // over the bottom-right corner
      {5, 4, 80, 30, 17, 18},             // a one-column clip
      {5, 4, 80, 30, 30, 71},             // a clip inside a run (the sung part of a lyric)
  };
  for (const Case& c : kCases) {
    std::vector<uint8_t> frame(static_cast<size_t>(kFrameWidth) * kFrameHeight * 3);
    for (size_t i = 0; i < frame.size(); ++i)
      frame[i] = static_cast<uint8_t>(i * 37 + 11);

    std::vector<uint8_t> argb(static_cast<size_t>(c.width) * c.height * 4);
    cairo_surface_t* surface = cairo_image_surface_create_for_data(argb.data(), CAIRO_FORMAT_ARGB32,
                                                                   c.width, c.height, c.width * 4);
    cairo_t* reference = cairo_create(surface);
    cairo_set_antialias(reference, CAIRO_ANTIALIAS_GRAY);
    DrawPicture(reference, 0, 0, c.width, c.height);
    cairo_destroy(reference);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);

    CSprite sprite;
    cairo_t* cairo = sprite.Begin({c.x, c.y, c.width, c.height});
    ASSERT_NE(cairo, nullptr);
    DrawPicture(cairo, c.x, c.y, c.width, c.height);
    sprite.Finish();

    const std::vector<uint8_t> expected = Expected(frame, kFrameWidth, kFrameHeight, argb, c.x, c.y,
                                                   c.width, c.height, c.clip_left, c.clip_right);
    sprite.BlendOnto(frame.data(), kFrameWidth, kFrameHeight, c.clip_left, c.clip_right);
    EXPECT_EQ(frame, expected) << "sprite at " << c.x << "," << c.y << " clip " << c.clip_left
                               << ".." << c.clip_right;
  }
}

}  // namespace
