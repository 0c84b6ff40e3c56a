// Copyright the Velmora authors.
// CPictureScaler: resizes packed BGR (24-bit) or BGRA (32-bit) pictures to one fixed destination
// size and format with libyuv's box filter (every source pixel counts when shrinking; bilinear
// when growing). libyuv scales 32-bit pictures with the processor's vector units, so 24-bit ones
// are widened to 32-bit first and, for a 24-bit destination, narrowed again after.
//
// Owns the destination picture and the working pictures, kept between calls; the destination is
// zero-filled when it is made. It is packed: rows of exactly width x bytes-per-pixel.
//
// Used from one thread at a time (the compositor thread); not thread-safe.

#ifndef ENGINE_COMPOSE_PICTURE_SCALER_H_
#define ENGINE_COMPOSE_PICTURE_SCALER_H_

#include <cstdint>
#include <vector>

class CPictureScaler {
 public:
  // Pictures are scaled to |dst_width| x |dst_height| with |dst_bits| (24 or 32) per pixel.
  CPictureScaler(int dst_width, int dst_height, int dst_bits);
  ~CPictureScaler();
  CPictureScaler(const CPictureScaler&) = delete;
  CPictureScaler& operator=(const CPictureScaler&) = delete;

  // Scales |src|, |width| x |height| pixels of |bits| (24 or 32) per pixel with rows of
  // |src_stride| bytes; the caller guarantees |src| holds |src_stride| x |height| bytes. Returns
  // the destination picture (valid until the next call or destruction), or null when the sizes
  // or formats are not usable or the working memory cannot be had. A 32-bit source keeps its
  // alpha in a 32-bit destination and loses it in a 24-bit one; a 24-bit source is opaque.
  const uint8_t* Scale(const uint8_t* src, int src_stride, int width, int height, int bits);

  int dst_width() const { return dst_width_; }
  int dst_height() const { return dst_height_; }
  // Bytes of one destination row.
  int dst_stride() const { return dst_width_ * dst_bits_ / 8; }

 private:
  const int dst_width_;
  const int dst_height_;
  const int dst_bits_;
  std::vector<uint8_t> dst_;
  std::vector<uint8_t> wide_source_;  // a 24-bit source as 32-bit
  std::vector<uint8_t> wide_scaled_;  // the 32-bit result, for a 24-bit destination
};

#endif  // ENGINE_COMPOSE_PICTURE_SCALER_H_
