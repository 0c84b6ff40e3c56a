// Copyright the Velmora authors.
// What the compositor should make of a picture it scales: libyuv's box filter over the picture's
// 32-bit form (a 24-bit picture is widened first and narrowed after). For the composer's and the
// compositor's tests.

#ifndef ENGINE_COMPOSE_TESTS_SCALE_REFERENCE_H_
#define ENGINE_COMPOSE_TESTS_SCALE_REFERENCE_H_

#include <libyuv/convert_argb.h>
#include <libyuv/convert_from_argb.h>
#include <libyuv/scale_argb.h>

#include <cstdint>
#include <vector>

// |src| is |sw| x |sh| of |bits| (24 or 32) with rows of |stride| bytes; the result is packed
// |dw| x |dh| of the same depth.
inline std::vector<uint8_t> ScaleReference(const std::vector<uint8_t>& src,
                                           int sw,
                                           int sh,
                                           int stride,
                                           int dw,
                                           int dh,
                                           int bits = 24) {
  std::vector<uint8_t> wide(static_cast<size_t>(sw) * sh * 4);
  std::vector<uint8_t> scaled(static_cast<size_t>(dw) * dh * 4);
  if (bits == 24)
    libyuv::RGB24ToARGB(src.data(), stride, wide.data(), sw * 4, sw, sh);
  else
    libyuv::ARGBCopy(src.data(), stride, wide.data(), sw * 4, sw, sh);
  libyuv::ARGBScale(wide.data(), sw * 4, sw, sh, scaled.data(), dw * 4, dw, dh, libyuv::kFilterBox);
  if (bits == 32)
    return scaled;
  std::vector<uint8_t> out(static_cast<size_t>(dw) * dh * 3);
  libyuv::ARGBToRGB24(scaled.data(), dw * 4, out.data(), dw * 3, dw, dh);
  return out;
}

#endif  // ENGINE_COMPOSE_TESTS_SCALE_REFERENCE_H_
