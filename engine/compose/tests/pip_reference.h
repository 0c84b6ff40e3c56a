// Copyright the Velmora authors.
// What the picture-in-picture placement should show of a 24-bit picture: libyuv's box filter
// over the picture's 32-bit form, back to 24-bit. For the composer's and the compositor's tests.

#ifndef ENGINE_COMPOSE_TESTS_PIP_REFERENCE_H_
#define ENGINE_COMPOSE_TESTS_PIP_REFERENCE_H_

#include <libyuv/convert_argb.h>
#include <libyuv/convert_from_argb.h>
#include <libyuv/scale_argb.h>

#include <cstdint>
#include <vector>

// |src| is |sw| x |sh| with rows of |stride| bytes; the result is packed |dw| x |dh|.
inline std::vector<uint8_t> PipReference(const std::vector<uint8_t>& src,
                                         int sw,
                                         int sh,
                                         int stride,
                                         int dw,
                                         int dh) {
  std::vector<uint8_t> wide(static_cast<size_t>(sw) * sh * 4);
  std::vector<uint8_t> scaled(static_cast<size_t>(dw) * dh * 4);
  std::vector<uint8_t> out(static_cast<size_t>(dw) * dh * 3);
  libyuv::RGB24ToARGB(src.data(), stride, wide.data(), sw * 4, sw, sh);
  libyuv::ARGBScale(wide.data(), sw * 4, sw, sh, scaled.data(), dw * 4, dw, dh, libyuv::kFilterBox);
  libyuv::ARGBToRGB24(scaled.data(), dw * 4, out.data(), dw * 3, dw, dh);
  return out;
}

#endif  // ENGINE_COMPOSE_TESTS_PIP_REFERENCE_H_
