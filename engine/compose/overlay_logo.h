// Copyright the Velmora authors.
// The logo overlay: one of two embedded PNG pictures (72 x 18 for outputs up to 480 pixels wide,
// 81 x 21 above), white artwork on transparent, placed in the top-right corner of the output and
// blended over every composed frame while the logo is switched on.
//
// Plain functions over plain data; the frame composer keeps the prepared pictures.

#ifndef ENGINE_COMPOSE_OVERLAY_LOGO_H_
#define ENGINE_COMPOSE_OVERLAY_LOGO_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// A picture ready to blend: BGRA, rows bottom-up like the frames, placed with its bottom-left
// pixel at (column, memory row) of the frame.
struct LogoPicture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> bgra;  // width x height x 4 bytes
  int column = 0;
  int row = 0;
};

// The nine places a picture can take in a frame, 14 pixels from the left or right edge and 10
// from the top or bottom edge, or centred.
enum class LogoPlacement {
  kTopLeft,
  kTopCentre,
  kTopRight,
  kMiddleLeft,
  kCentre,
  kMiddleRight,
  kBottomLeft,
  kBottomCentre,
  kBottomRight,
};

struct LogoPosition {
  int column;
  int row;  // memory row of the picture's bottom line (row 0 is the bottom of the frame)
};

// Where a |width| x |height| picture goes in a |frame_width| x |frame_height| frame.
LogoPosition PlaceLogo(LogoPlacement placement,
                       int frame_width,
                       int frame_height,
                       int width,
                       int height);

// Decodes a PNG of |size| bytes into BGRA rows, bottom-up; a picture without alpha gets alpha 0.
// Null for anything that is not a PNG libpng reads, and for pictures of fewer than 24 bits per
// pixel (palette and grey pictures).
std::optional<LogoPicture> DecodeLogoPng(const uint8_t* png, size_t size);

// The logo for a |frame_width| x |frame_height| output, placed top-right; null when it does not
// fit with its margins (height + 10 above the frame height, or width + 14 above its width) or
// does not decode.
std::optional<LogoPicture> LoadLogo(int frame_width, int frame_height);

// Blends |logo| into the bottom-up 24-bit |frame|: alpha 0 keeps the frame, above 250 takes the
// logo's colour, otherwise each colour is (logo x s + frame x t) / (s + t) with
// t = ((255 - s) x 255) >> 8. Pixels outside the frame are skipped.
void BlendLogo(const LogoPicture& logo, uint8_t* frame, int frame_width, int frame_height);

#endif  // ENGINE_COMPOSE_OVERLAY_LOGO_H_
