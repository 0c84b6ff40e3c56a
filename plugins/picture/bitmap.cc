// Copyright the Velmora authors.

#include "plugins/picture/bitmap.h"

#include <cstring>

namespace picture {

// Rounds each row up to a whole number of 32-bit words. For example, 66 pixels at 24 bits is 1584
// bits, which gives 200 bytes.
int PaddedStride(int width, int bits) {
  return ((width * bits + 31) / 32) * 4;
}

bool BitmapFromTopDownRgb(const uint8_t* rgb,
                          int width,
                          int height,
                          int row_stride,
                          bool has_alpha,
                          Bitmap* out) {
  const int in_bytes = has_alpha ? 4 : 3;
  // Rejects null pointers, empty sizes, strides too short for a row, and any side over 32768.
  if (rgb == nullptr || out == nullptr || width <= 0 || height <= 0 ||
      row_stride < width * in_bytes || width > (1 << 15) || height > (1 << 15))
    return false;
  Bitmap bitmap;
  bitmap.width = width;
  bitmap.height = height;
  bitmap.bits = has_alpha ? 32 : 24;
  const int stride = bitmap.stride();
  // Filled with zeros so that the padding at the end of each row stays zero.
  bitmap.pixels.assign(static_cast<size_t>(stride) * static_cast<size_t>(height), 0);
  for (int y = 0; y < height; ++y) {
    const uint8_t* src = rgb + static_cast<size_t>(y) * static_cast<size_t>(row_stride);
    // Input row y lands in output row height - 1 - y, which makes the picture bottom-up.
    uint8_t* dst = bitmap.pixels.data() + static_cast<size_t>(height - 1 - y) * stride;
    for (int x = 0; x < width; ++x, src += in_bytes, dst += in_bytes) {
      // Swaps the first and third bytes of each pixel, turning RGB into BGR and keeping alpha in
      // place.
      dst[0] = src[2];
      dst[1] = src[1];
      dst[2] = src[0];
      if (has_alpha)
        dst[3] = src[3];
    }
  }
  *out = std::move(bitmap);
  return true;
}

Bitmap ToBgra(const Bitmap& in) {
  // Any bits value other than 32 is read as 3 bytes per pixel.
  if (in.bits == 32)
    return in;
  Bitmap out;
  out.width = in.width;
  out.height = in.height;
  out.bits = 32;
  const int stride = out.stride();
  out.pixels.assign(static_cast<size_t>(stride) * static_cast<size_t>(in.height), 0);
  for (int y = 0; y < in.height; ++y) {
    const uint8_t* src = in.pixels.data() + static_cast<size_t>(y) * in.stride();
    uint8_t* dst = out.pixels.data() + static_cast<size_t>(y) * stride;
    for (int x = 0; x < in.width; ++x, src += 3, dst += 4) {
      dst[0] = src[0];
      dst[1] = src[1];
      dst[2] = src[2];
      // Pixels that come from 24-bit input are made fully opaque.
      dst[3] = 255;
    }
  }
  return out;
}

void CopyRowsBottomUp(const uint8_t* src,
                      int src_stride,
                      int height,
                      int row_bytes,
                      uint8_t* dst,
                      int dst_stride) {
  for (int y = 0; y < height; ++y) {
    // Source row y is written to destination row height - 1 - y.
    uint8_t* row = dst + static_cast<size_t>(height - 1 - y) * static_cast<size_t>(dst_stride);
    std::memcpy(row, src + static_cast<size_t>(y) * static_cast<size_t>(src_stride),
                static_cast<size_t>(row_bytes));
    // Zeroes the bytes between row_bytes and dst_stride, so padding never carries stale data.
    if (dst_stride > row_bytes)
      std::memset(row + row_bytes, 0, static_cast<size_t>(dst_stride - row_bytes));
  }
}

}  // namespace picture
