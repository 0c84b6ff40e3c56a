// Copyright the Velmora authors.

#include "engine/compose/picture_scaler.h"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace {

AVPixelFormat FormatOf(int bits) {
  // The byte order in memory is blue, green, red (, alpha) on both sides, so pictures keep their
  // channel order through the scaler.
  return bits == 32 ? AV_PIX_FMT_BGRA : AV_PIX_FMT_BGR24;
}

}  // namespace

CPictureScaler::CPictureScaler(int dst_width, int dst_height, int dst_bits)
    : dst_width_(dst_width), dst_height_(dst_height), dst_bits_(dst_bits == 32 ? 32 : 24) {}

CPictureScaler::~CPictureScaler() {
  Release();
}

void CPictureScaler::Release() {
  if (context_ != nullptr)
    sws_freeContext(context_);
  context_ = nullptr;
  src_width_ = src_height_ = src_bits_ = 0;
  dst_.clear();
  dst_.shrink_to_fit();
}

const uint8_t* CPictureScaler::Scale(const uint8_t* src,
                                     int src_stride,
                                     int width,
                                     int height,
                                     int bits) {
  if (src == nullptr || width <= 0 || height <= 0 || (bits != 24 && bits != 32) ||
      src_stride < width * (bits / 8) || dst_width_ <= 0 || dst_height_ <= 0)
    return nullptr;
  if (context_ == nullptr || width != src_width_ || height != src_height_ || bits != src_bits_) {
    Release();
    context_ = sws_getContext(width, height, FormatOf(bits), dst_width_, dst_height_,
                              FormatOf(dst_bits_), SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
    if (context_ == nullptr)
      return nullptr;
    src_width_ = width;
    src_height_ = height;
    src_bits_ = bits;
    dst_.assign(static_cast<size_t>(dst_stride()) * static_cast<size_t>(dst_height_), 0);
  }
  const uint8_t* const src_planes[4] = {src, nullptr, nullptr, nullptr};
  const int src_strides[4] = {src_stride, 0, 0, 0};
  uint8_t* const dst_planes[4] = {dst_.data(), nullptr, nullptr, nullptr};
  const int dst_strides[4] = {dst_stride(), 0, 0, 0};
  if (sws_scale(context_, src_planes, src_strides, 0, height, dst_planes, dst_strides) <= 0)
    return nullptr;
  return dst_.data();
}
