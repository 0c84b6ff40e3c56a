// Copyright the Velmora authors.

#include "engine/layer_blend.h"

#include <array>
#include <cstring>

namespace {

// t = s + o never exceeds 250 + ((255 - 1) * 255 >> 8) = 503.
constexpr int kMaxTotal = 512;

// kReciprocal[t] = floor(2^32 / t) + 1. For n <= 255 t the error of n * kReciprocal[t] / 2^32
// against n / t stays below 1 / t, so the shifted product is exactly floor(n / t).
constexpr std::array<uint64_t, kMaxTotal> MakeReciprocals() {
  // Entry 0 stays 0, so BlendDivide with t = 0 gives 0. BlendPixel never reaches index 0, because
  // there s is at least 1.
  std::array<uint64_t, kMaxTotal> table{};
  for (int t = 1; t < kMaxTotal; ++t)
    table[static_cast<size_t>(t)] = (uint64_t{1} << 32) / static_cast<uint64_t>(t) + 1;
  return table;
}
constexpr std::array<uint64_t, kMaxTotal> kReciprocal = MakeReciprocals();

constexpr uint64_t kAlphaBytes = 0xFF000000FF000000ull;

// True when every pixel of the 32-bit run has alpha 0.
bool AllTransparent(const uint8_t* src, int pixels) {
  uint64_t any = 0;
  int k = 0;
  for (; k + 2 <= pixels; k += 2) {
    uint64_t two;
    // memcpy reads two pixels as one 64-bit word with no alignment demand. Colour bytes are ORed
    // in too and masked off once after the loop.
    std::memcpy(&two, src + k * 4, 8);
    any |= two;
  }
  // On a little-endian host the mask keeps bytes 3 and 7, which are the alpha bytes of both
  // pixels.
  any &= kAlphaBytes;
  if (k < pixels)
    any |= src[k * 4 + 3];
  return any == 0;
}

inline void BlendPixel(const uint8_t* p, uint8_t* run, uint8_t* alpha) {
  const uint32_t s = p[3];
  // A transparent source pixel keeps the colour but sets the running alpha to 0. The next layer
  // then sees d < 5 and copies in fully.
  if (s == 0) {
    *alpha = 0;
    return;
  }
  const uint32_t d = *alpha;
  // When the running alpha is nearly transparent or the source nearly opaque, the source pixel and
  // its alpha replace the running pixel and no division is done.
  if (d < 5 || s > 250) {
    run[0] = p[0];
    run[1] = p[1];
    run[2] = p[2];
    *alpha = static_cast<uint8_t>(s);
    return;
  }
  // Worked example: s = 128 and d = 200 give o = (127 x 200) >> 8 = 99 and t = 227. Each channel
  // becomes floor((c x 128 + run x 99) / 227), and the alpha becomes 227.
  const uint32_t o = ((255 - s) * d) >> 8;
  const uint32_t t = s + o;
  const uint64_t r = kReciprocal[t];
  // The numerator is at most 255 x t, so its product with the reciprocal stays below 2^49. The
  // shift by 32 then gives the exact quotient.
  run[0] = static_cast<uint8_t>(((p[0] * s + run[0] * o) * r) >> 32);
  run[1] = static_cast<uint8_t>(((p[1] * s + run[1] * o) * r) >> 32);
  run[2] = static_cast<uint8_t>(((p[2] * s + run[2] * o) * r) >> 32);
  *alpha = static_cast<uint8_t>(t);
}

// One 32-bit layer row over the running row (colour in |run|, 3 bytes a pixel; alpha apart).
void BlendRow32(const uint8_t* src, uint8_t* run, uint8_t* alpha, int width) {
  // A fully transparent row only zeroes the alpha and leaves the colour as it was.
  if (AllTransparent(src, width)) {
    std::memset(alpha, 0, static_cast<size_t>(width));
    return;
  }
  constexpr int kBlock = 8;
  int x = 0;
  for (; x + kBlock <= width; x += kBlock) {
    const uint8_t* p = src + x * 4;
    // Each block of 8 pixels takes the same two shortcuts as the whole row before falling back to
    // BlendPixel.
    if (AllTransparent(p, kBlock)) {
      std::memset(alpha + x, 0, kBlock);
      continue;
    }
    bool opaque = true;
    for (int k = 0; k < kBlock; ++k)
      opaque &= p[k * 4 + 3] > 250;
    if (opaque) {
      for (int k = 0; k < kBlock; ++k) {
        run[(x + k) * 3 + 0] = p[k * 4 + 0];
        run[(x + k) * 3 + 1] = p[k * 4 + 1];
        run[(x + k) * 3 + 2] = p[k * 4 + 2];
        alpha[x + k] = p[k * 4 + 3];
      }
      continue;
    }
    for (int k = 0; k < kBlock; ++k)
      BlendPixel(p + k * 4, run + (x + k) * 3, alpha + x + k);
  }
  // This loop handles the last width % 8 pixels, or all of them when the width is below 8.
  for (; x < width; ++x)
    BlendPixel(src + x * 4, run + x * 3, alpha + x);
}

}  // namespace

uint32_t BlendDivide(uint32_t n, uint32_t t) {
  // The result is exactly floor(n / t) for n up to 255 x t, provided t stays below 512, the size
  // of the table.
  return static_cast<uint32_t>((n * kReciprocal[t]) >> 32);
}

void BlendLayers(const BlendLayer* layers,
                 size_t count,
                 int width,
                 int height,
                 uint8_t* out,
                 std::vector<uint8_t>& alpha_row) {
  if (count == 0 || width <= 0 || height <= 0)
    return;
  const size_t w = static_cast<size_t>(width);
  // alpha_row is scratch space reused across calls. It only grows and is never shrunk.
  if (alpha_row.size() < w)
    alpha_row.resize(w);
  uint8_t* alpha = alpha_row.data();
  for (size_t y = 0; y < static_cast<size_t>(height); ++y) {
    uint8_t* run = out + y * w * 3;
    // Layer 0 is read as 3-byte rows whatever its depth, and each row starts fully opaque.
    std::memcpy(run, layers[0].pixels + y * w * 3, w * 3);
    std::memset(alpha, 255, w);
    for (size_t i = 1; i < count; ++i) {
      // A layer of any depth other than 24 or 32 bits leaves the row unchanged.
      if (layers[i].bits == 24) {
        // Alpha 255 everywhere: the layer replaces the running row.
        std::memcpy(run, layers[i].pixels + y * w * 3, w * 3);
        std::memset(alpha, 255, w);
      } else if (layers[i].bits == 32) {
        BlendRow32(layers[i].pixels + y * w * 4, run, alpha, width);
      }
    }
  }
}
