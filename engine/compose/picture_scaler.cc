// Copyright the Velmora authors.

#include "engine/compose/picture_scaler.h"

#include <libyuv/convert_argb.h>
#include <libyuv/convert_from_argb.h>
#include <libyuv/scale_argb.h>

#include <new>

CPictureScaler::CPictureScaler(int dst_width, int dst_height, int dst_bits)
    : dst_width_(dst_width), dst_height_(dst_height), dst_bits_(dst_bits == 32 ? 32 : 24) {}

CPictureScaler::~CPictureScaler() = default;

const uint8_t* CPictureScaler::Scale(const uint8_t* src,
                                     int src_stride,
                                     int width,
                                     int height,
                                     int bits) {
  // A stride below width x bytes-per-pixel could not hold a row, so the call is refused before any
  // memory is taken.
  if (src == nullptr || width <= 0 || height <= 0 || (bits != 24 && bits != 32) ||
      src_stride < width * (bits / 8) || dst_width_ <= 0 || dst_height_ <= 0)
    return nullptr;
  const size_t dst_pixels = static_cast<size_t>(dst_width_) * static_cast<size_t>(dst_height_);
  try {
    // The destination size never changes, so it is made and zero-filled once; later calls
    // overwrite it. At 480 x 360 and 24 bits it is 1440 x 360 = 518400 bytes.
    if (dst_.empty())
      dst_.assign(static_cast<size_t>(dst_stride()) * static_cast<size_t>(dst_height_), 0);
    const uint8_t* source = src;
    int source_stride = src_stride;
    if (bits == 24) {
      // The widened copy is packed at 4 bytes a pixel, so a 642-pixel row takes 2568 bytes
      // whatever the source stride was.
      source_stride = width * 4;
      wide_source_.resize(static_cast<size_t>(source_stride) * static_cast<size_t>(height));
      if (libyuv::RGB24ToARGB(src, src_stride, wide_source_.data(), source_stride, width, height) !=
          0)
        return nullptr;
      source = wide_source_.data();
    }
    uint8_t* scaled = dst_.data();
    // A 32-bit destination is scaled straight into dst_; a 24-bit one goes through wide_scaled_
    // and is narrowed into dst_ below.
    if (dst_bits_ == 24) {
      wide_scaled_.resize(dst_pixels * 4);
      scaled = wide_scaled_.data();
    }
    if (libyuv::ARGBScale(source, source_stride, width, height, scaled, dst_width_ * 4, dst_width_,
                          dst_height_, libyuv::kFilterBox) != 0)
      return nullptr;
    if (dst_bits_ == 24 && libyuv::ARGBToRGB24(scaled, dst_width_ * 4, dst_.data(), dst_stride(),
                                               dst_width_, dst_height_) != 0)
      return nullptr;
  } catch (const std::bad_alloc&) {
    // dst_ may already exist here and is kept for the next call.
    return nullptr;
  }
  return dst_.data();
}
