// Copyright the Velmora authors.
// CPictureScaler: resizes packed BGR (24-bit) or BGRA (32-bit) pictures to one fixed destination
// size and format with libswscale's fast bilinear filter.
//
// Owns the scaling context and the destination picture. Both are made for one source size and
// format and kept while the next call has the same ones; a different source frees and remakes
// them (the destination picture is zero-filled when it is made). The destination is packed:
// rows of exactly width x bytes-per-pixel.
//
// Used from one thread at a time (the compositor thread); not thread-safe.

#ifndef ENGINE_COMPOSE_PICTURE_SCALER_H_
#define ENGINE_COMPOSE_PICTURE_SCALER_H_

#include <cstdint>
#include <vector>

struct SwsContext;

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
  // or formats are not usable or swscale refuses them. A 32-bit source scaled to a 24-bit
  // destination loses its alpha.
  const uint8_t* Scale(const uint8_t* src, int src_stride, int width, int height, int bits);

  int dst_width() const { return dst_width_; }
  int dst_height() const { return dst_height_; }
  // Bytes of one destination row.
  int dst_stride() const { return dst_width_ * dst_bits_ / 8; }

 private:
  void Release();

  const int dst_width_;
  const int dst_height_;
  const int dst_bits_;
  SwsContext* context_ = nullptr;
  int src_width_ = 0;  // what |context_| was made for
  int src_height_ = 0;
  int src_bits_ = 0;
  std::vector<uint8_t> dst_;
};

#endif  // ENGINE_COMPOSE_PICTURE_SCALER_H_
