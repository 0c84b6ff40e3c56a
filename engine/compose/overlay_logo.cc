// Copyright the Velmora authors.

#include "engine/compose/overlay_logo.h"

#include <png.h>

#include <cstring>

#include "engine/compose/logo_artwork.h"

namespace {

constexpr int kMarginX = 14;
constexpr int kMarginY = 10;
// Widest output that gets the small logo.
constexpr int kSmallLogoMaxWidth = 480;
// Nothing we embed is this big; a bigger picture is not a logo.
constexpr png_uint_32 kMaxSide = 4096;

}  // namespace

LogoPosition PlaceLogo(LogoPlacement placement,
                       int frame_width,
                       int frame_height,
                       int width,
                       int height) {
  // mx and my are the free columns and rows left by the picture. Rows count from the bottom of the
  // frame, so "top" placements use my - kMarginY. For example, a 640 x 480 frame with an 81 x 21
  // picture placed top-right gives column 545, row 449; the picture's top line is then row 469,
  // with rows 470 to 479 left as the 10-line margin.
  const int mx = frame_width - width;
  const int my = frame_height - height;
  switch (placement) {
    case LogoPlacement::kTopLeft:
      return {kMarginX, my - kMarginY};
    case LogoPlacement::kTopCentre:
      return {mx / 2, my - kMarginY};
    case LogoPlacement::kTopRight:
      return {mx - kMarginX, my - kMarginY};
    case LogoPlacement::kMiddleLeft:
      return {kMarginX, my / 2};
    case LogoPlacement::kCentre:
      return {mx / 2, my / 2};
    case LogoPlacement::kMiddleRight:
      return {mx - kMarginX, my / 2};
    case LogoPlacement::kBottomLeft:
      return {kMarginX, kMarginY};
    case LogoPlacement::kBottomCentre:
      return {mx / 2, kMarginY};
    case LogoPlacement::kBottomRight:
      return {mx - kMarginX, kMarginY};
  }
  // Reached only for a value outside the nine enumerators, which then falls back to the
  // bottom-left margins.
  return {kMarginX, kMarginY};
}

std::optional<LogoPicture> DecodeLogoPng(const uint8_t* png, size_t size) {
  if (png == nullptr || size == 0)
    return std::nullopt;
  png_image image;
  // libpng's simplified API needs a zeroed png_image with its version set before the begin call.
  std::memset(&image, 0, sizeof(image));
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png, size))
    return std::nullopt;
  // Palette and grey pictures have fewer than 24 bits per pixel.
  const bool has_colour = (image.format & PNG_FORMAT_FLAG_COLOR) != 0;
  const bool has_palette = (image.format & PNG_FORMAT_FLAG_COLORMAP) != 0;
  const bool has_alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  // Grey pictures lack the colour flag and palette pictures carry the colormap flag, so both are
  // refused here. The same applies to empty pictures and pictures with a side above 4096.
  if (!has_colour || has_palette || image.width == 0 || image.height == 0 ||
      image.width > kMaxSide || image.height > kMaxSide) {
    // Once begin_read has succeeded, the image holds libpng state that must be released on every
    // early return.
    png_image_free(&image);
    return std::nullopt;
  }
  LogoPicture logo;
  logo.width = static_cast<int>(image.width);
  logo.height = static_cast<int>(image.height);
  // Setting the format to BGRA before PNG_IMAGE_SIZE makes the buffer hold 4 bytes per pixel, and
  // libpng converts to that format while reading.
  image.format = PNG_FORMAT_BGRA;
  logo.bgra.resize(PNG_IMAGE_SIZE(image));
  // A negative row stride stores the bottom line first, as the frames are.
  const png_int_32 stride = -static_cast<png_int_32>(PNG_IMAGE_ROW_STRIDE(image));
  if (!png_image_finish_read(&image, nullptr, logo.bgra.data(), stride, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  // Every alpha byte is set to 0 here, so BlendLogo skips every pixel of a picture that had no
  // alpha channel.
  if (!has_alpha) {
    for (size_t i = 3; i < logo.bgra.size(); i += 4)
      logo.bgra[i] = 0;
  }
  return logo;
}

std::optional<LogoPicture> LoadLogo(int frame_width, int frame_height) {
  const bool small = frame_width <= kSmallLogoMaxWidth;
  std::optional<LogoPicture> logo = small ? DecodeLogoPng(kLogoSmallPng, kLogoSmallPngSize)
                                          : DecodeLogoPng(kLogoLargePng, kLogoLargePngSize);
  // The picture must fit inside the frame with its margins. For example, a 72 x 18 logo needs a
  // frame at least 86 wide and 28 high.
  if (!logo || logo->height + kMarginY > frame_height || logo->width + kMarginX > frame_width)
    return std::nullopt;
  const LogoPosition position =
      PlaceLogo(LogoPlacement::kTopRight, frame_width, frame_height, logo->width, logo->height);
  logo->column = position.column;
  logo->row = position.row;
  return logo;
}

void BlendLogo(const LogoPicture& logo, uint8_t* frame, int frame_width, int frame_height) {
  // Frames are packed 3-byte pixels with no row padding.
  const size_t stride = static_cast<size_t>(frame_width) * 3;
  for (int y = 0; y < logo.height; ++y) {
    const int row = logo.row + y;
    if (row < 0 || row >= frame_height)
      continue;
    // Logo rows are bottom-up like the frame, so logo line y lands on frame row logo.row + y.
    const uint8_t* src = logo.bgra.data() + static_cast<size_t>(y) * logo.width * 4;
    uint8_t* line = frame + static_cast<size_t>(row) * stride;
    for (int x = 0; x < logo.width; ++x, src += 4) {
      const int column = logo.column + x;
      const uint32_t s = src[3];
      if (s == 0 || column < 0 || column >= frame_width)
        continue;
      uint8_t* dst = line + static_cast<size_t>(column) * 3;
      if (s > 250) {
        dst[0] = src[0];
        dst[1] = src[1];
        dst[2] = src[2];
        continue;
      }
      // For example, s = 128 gives t = (127 x 255) >> 8 = 126, so each colour becomes (src x 128 +
      // dst x 126) / 254. Since s is at least 1 here, s + t is never zero.
      const uint32_t t = ((255 - s) * 255) >> 8;
      for (int c = 0; c < 3; ++c)
        dst[c] = static_cast<uint8_t>((src[c] * s + dst[c] * t) / (s + t));
    }
  }
}
