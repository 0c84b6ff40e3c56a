// Copyright the Velmora authors.

#include "engine/compose/layer_blend.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

// How the rows are worked: the running pixels of one row are kept as 32-bit BGRA words (colour
// plus running alpha) and written back as 24-bit at the end of the row. A layer row that is
// transparent throughout only sets the running alpha to 0; a row where every layer is
// transparent is the base row itself. Mixed rows go in blocks of 8 pixels: transparent blocks
// clear the alpha, blocks where every alpha is above 250 are copied, others are blended.
//
// The blend divides by t = s + o, which is at most 254 (o < 255 - s). Two exact ways:
//  - a reciprocal table: kReciprocal[t] = floor(2^32 / t) + 1; for n <= 255 t the error of
//    n x kReciprocal[t] / 2^32 against n / t stays below 1 / t, so the shifted product is
//    floor(n / t);
//  - single precision, for the vector code: one division per pixel, r = 1 / t rounded, then per
//    channel n x r + 2^-10 truncated. n < 2^24 and t are exact floats; r, the product and the
//    sum each round by at most 2^-24 relative, so n x r + 2^-10 lies within 5e-5 of
//    n / t + 2^-10. An integer quotient k comes out between k and k + 0.002; a non-integer one
//    is at least 1 / t >= 1 / 254 below the next integer (t = s + o stays below 255), which the
//    bias and the error do not reach. Truncating gives floor(n / t) either way (the tests check
//    every n and t).

namespace {

// Pixels are read as BGRA words: blue in the low byte.
static_assert(std::endian::native == std::endian::little);

constexpr int kMaxTotal = 512;

constexpr std::array<uint64_t, kMaxTotal> MakeReciprocals() {
  std::array<uint64_t, kMaxTotal> table{};
  for (int t = 1; t < kMaxTotal; ++t)
    table[static_cast<size_t>(t)] = (uint64_t{1} << 32) / static_cast<uint64_t>(t) + 1;
  return table;
}
constexpr std::array<uint64_t, kMaxTotal> kReciprocal = MakeReciprocals();

constexpr uint64_t kAlphaBytes = 0xFF000000FF000000ull;
constexpr int kBlock = 8;
// Added to the vector code's quotients before truncation (see above).
constexpr float kQuotientBias = 1.0f / 1024;

}  // namespace

bool AllTransparent(const uint8_t* src, int pixels) {
  int k = 0;
#if defined(__SSE2__)
  const __m128i alpha_bytes = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  for (; k + 16 <= pixels; k += 16) {
    const __m128i* p = reinterpret_cast<const __m128i*>(src + k * 4);
    const __m128i any = _mm_or_si128(_mm_or_si128(_mm_loadu_si128(p), _mm_loadu_si128(p + 1)),
                                     _mm_or_si128(_mm_loadu_si128(p + 2), _mm_loadu_si128(p + 3)));
    const __m128i masked = _mm_and_si128(any, alpha_bytes);
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(masked, _mm_setzero_si128())) != 0xFFFF)
      return false;
  }
#endif
  uint64_t any = 0;
  for (; k + 2 <= pixels; k += 2) {
    uint64_t two;
    std::memcpy(&two, src + k * 4, 8);
    any |= two;
  }
  any &= kAlphaBytes;
  if (k < pixels)
    any |= src[k * 4 + 3];
  return any == 0;
}

namespace {

uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// One pixel by the rules; |run| is the running BGRA word.
inline uint32_t BlendPixel(uint32_t layer, uint32_t run) {
  const uint32_t s = layer >> 24;
  if (s == 0)
    return run & 0x00FFFFFFu;
  const uint32_t d = run >> 24;
  if (d < 5 || s > 250)
    return layer;
  const uint32_t o = ((255 - s) * d) >> 8;
  const uint32_t t = s + o;
  const uint64_t r = kReciprocal[t];
  uint32_t out = t << 24;
  for (int shift = 0; shift < 24; shift += 8) {
    const uint32_t n = ((layer >> shift) & 0xFF) * s + ((run >> shift) & 0xFF) * o;
    out |= static_cast<uint32_t>((n * r) >> 32) << shift;
  }
  return out;
}

#if defined(__SSE2__)
// floor(n / t) in each lane, |reciprocal| being 1 / t rounded (see above).
inline __m128i DivideFour(__m128i n, __m128 reciprocal) {
  return _mm_cvttps_epi32(
      _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(n), reciprocal), _mm_set1_ps(kQuotientBias)));
}

// Four pixels by the rules at once.
inline __m128i BlendFour(__m128i layer, __m128i run) {
  const __m128i ff = _mm_set1_epi32(0xFF);
  const __m128i zero = _mm_setzero_si128();
  const __m128i s = _mm_srli_epi32(layer, 24);
  const __m128i d = _mm_srli_epi32(run, 24);
  // All factors are below 256, so pmaddwd on the low halves multiplies exactly, and on pairs
  // (layer colour | running colour << 16) x (s | o << 16) gives colour x s + running x o.
  const __m128i o = _mm_srli_epi32(_mm_madd_epi16(_mm_sub_epi32(ff, s), d), 8);
  const __m128i t = _mm_add_epi32(s, o);
  const __m128i so = _mm_or_si128(s, _mm_slli_epi32(o, 16));
  // t is 0 only in lanes that are not blended; keep the division harmless there.
  const __m128 tf = _mm_cvtepi32_ps(_mm_sub_epi32(t, _mm_cmpeq_epi32(t, zero)));
  const __m128i pair_b =
      _mm_or_si128(_mm_and_si128(layer, ff), _mm_slli_epi32(_mm_and_si128(run, ff), 16));
  const __m128i pair_g =
      _mm_or_si128(_mm_and_si128(_mm_srli_epi32(layer, 8), ff),
                   _mm_slli_epi32(_mm_and_si128(_mm_srli_epi32(run, 8), ff), 16));
  const __m128i pair_r =
      _mm_or_si128(_mm_and_si128(_mm_srli_epi32(layer, 16), ff),
                   _mm_slli_epi32(_mm_and_si128(_mm_srli_epi32(run, 16), ff), 16));
  const __m128 reciprocal = _mm_div_ps(_mm_set1_ps(1.0f), tf);
  const __m128i q_b = DivideFour(_mm_madd_epi16(pair_b, so), reciprocal);
  const __m128i q_g = DivideFour(_mm_madd_epi16(pair_g, so), reciprocal);
  const __m128i q_r = DivideFour(_mm_madd_epi16(pair_r, so), reciprocal);
  const __m128i blended =
      _mm_or_si128(_mm_or_si128(q_b, _mm_slli_epi32(q_g, 8)),
                   _mm_or_si128(_mm_slli_epi32(q_r, 16), _mm_slli_epi32(t, 24)));
  const __m128i is_clear = _mm_cmpeq_epi32(s, zero);
  const __m128i is_copy = _mm_andnot_si128(
      is_clear,
      _mm_or_si128(_mm_cmplt_epi32(d, _mm_set1_epi32(5)), _mm_cmpgt_epi32(s, _mm_set1_epi32(250))));
  const __m128i is_blend = _mm_andnot_si128(_mm_or_si128(is_clear, is_copy), _mm_set1_epi32(-1));
  const __m128i cleared = _mm_and_si128(run, _mm_set1_epi32(0x00FFFFFF));
  return _mm_or_si128(_mm_or_si128(_mm_and_si128(is_clear, cleared), _mm_and_si128(is_copy, layer)),
                      _mm_and_si128(is_blend, blended));
}
#endif

// Blends a block of |pixels| layer pixels into the running words.
inline void BlendBlock(const uint8_t* src, uint32_t* run, int pixels) {
  int k = 0;
#if defined(__SSE2__)
  for (; k + 4 <= pixels; k += 4) {
    const __m128i layer = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + k * 4));
    const __m128i running = _mm_loadu_si128(reinterpret_cast<const __m128i*>(run + k));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(run + k), BlendFour(layer, running));
  }
#endif
  for (; k < pixels; ++k)
    run[k] = BlendPixel(Load32(src + k * 4), run[k]);
}

void ClearAlpha(uint32_t* run, int width) {
  for (int x = 0; x < width; ++x)
    run[x] &= 0x00FFFFFFu;
}

// One 32-bit layer row with content over the running words.
void BlendRow32(const uint8_t* src, uint32_t* run, int width) {
  int x = 0;
  for (; x + kBlock <= width; x += kBlock) {
    const uint8_t* p = src + x * 4;
    if (AllTransparent(p, kBlock)) {
      ClearAlpha(run + x, kBlock);
      continue;
    }
    bool opaque = true;
    for (int k = 0; k < kBlock; ++k)
      opaque &= p[k * 4 + 3] > 250;
    if (opaque) {
      std::memcpy(run + x, p, kBlock * 4);
      continue;
    }
    BlendBlock(p, run + x, kBlock);
  }
  BlendBlock(src + x * 4, run + x, width - x);
}

void Expand24(const uint8_t* src, uint32_t* run, int width) {
  for (int x = 0; x < width; ++x) {
    run[x] = static_cast<uint32_t>(src[x * 3]) | static_cast<uint32_t>(src[x * 3 + 1]) << 8 |
             static_cast<uint32_t>(src[x * 3 + 2]) << 16 | 0xFF000000u;
  }
}

void Pack24(const uint32_t* run, uint8_t* out, int width) {
  for (int x = 0; x < width; ++x) {
    out[x * 3] = static_cast<uint8_t>(run[x]);
    out[x * 3 + 1] = static_cast<uint8_t>(run[x] >> 8);
    out[x * 3 + 2] = static_cast<uint8_t>(run[x] >> 16);
  }
}

struct GenericRows {
  static void Expand(const uint8_t* src, uint32_t* run, int width) { Expand24(src, run, width); }
  static void Pack(const uint32_t* run, uint8_t* out, int width) { Pack24(run, out, width); }
  static void Blend(const uint8_t* src, uint32_t* run, int width) { BlendRow32(src, run, width); }
};

// GCC's function-target pragmas and constexpr vector setup: the shipping compiler's. A clang build
// (the thread-safety and fuzzing job) takes the SSE2 path.
#if (defined(__x86_64__) || defined(__i386__)) && !defined(__clang__)
#define VELMORA_BLEND_AVX2 1
// Row operations eight pixels at a time, for processors with AVX2 (chosen at run time).
struct Avx2Rows {
  static void Expand(const uint8_t* src, uint32_t* run, int width);
  static void Pack(const uint32_t* run, uint8_t* out, int width);
  static void Blend(const uint8_t* src, uint32_t* run, int width);
  // Eight quotients through BlendEight's division.
  static void Divide(const uint32_t* n, const uint32_t* t, uint32_t* q);
};
#endif

std::atomic<bool> g_allow_wide_vectors{true};

[[maybe_unused]] bool UseAvx2() {
#if defined(VELMORA_BLEND_AVX2)
  static const bool supported = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  return supported && g_allow_wide_vectors.load(std::memory_order_relaxed);
#else
  return false;
#endif
}

template <typename Rows>
void BlendRows(const BlendLayer* layers,
               size_t count,
               int width,
               int height,
               uint8_t* out,
               uint32_t* run,
               uint8_t* row_content) {
  const size_t w = static_cast<size_t>(width);
  for (size_t y = 0; y < static_cast<size_t>(height); ++y) {
    uint8_t* out_row = out + y * w * 3;
    const uint8_t* base_row = layers[0].pixels + y * w * 3;
    // Layers that only clear the running alpha leave the colour alone: unless a later layer
    // has content in this row, the row is the base row.
    // Past the last layer with content the colour does not change any more (the running alpha
    // does, but nothing reads it): those layers are not visited.
    size_t last_content = 0;
    for (size_t i = 1; i < count; ++i) {
      const BlendLayer& layer = layers[i];
      bool has = layer.bits == 24;
      if (layer.bits == 32) {
        has = layer.row_content != nullptr ? layer.row_content[y] != 0
                                           : !AllTransparent(layer.pixels + y * w * 4, width);
      }
      row_content[i] = has;
      if (has)
        last_content = i;
    }
    if (last_content == 0) {
      std::memmove(out_row, base_row, w * 3);
      continue;
    }
    Rows::Expand(base_row, run, width);
    for (size_t i = 1; i <= last_content; ++i) {
      if (layers[i].bits == 24) {
        Rows::Expand(layers[i].pixels + y * w * 3, run, width);
      } else if (layers[i].bits == 32) {
        if (row_content[i])
          Rows::Blend(layers[i].pixels + y * w * 4, run, width);
        else
          ClearAlpha(run, width);
      }
    }
    Rows::Pack(run, out_row, width);
  }
}

}  // namespace

void BlendAllowWideVectorsForTesting(bool allow) {
  g_allow_wide_vectors.store(allow, std::memory_order_relaxed);
}

void BlendLayers(const BlendLayer* layers,
                 size_t count,
                 int width,
                 int height,
                 uint8_t* out,
                 BlendScratch& scratch) {
  if (count == 0 || width <= 0 || height <= 0)
    return;
  const size_t w = static_cast<size_t>(width);
  if (scratch.run_row.size() < w)
    scratch.run_row.resize(w);
  if (scratch.row_content.size() < count)
    scratch.row_content.resize(count);
#if defined(VELMORA_BLEND_AVX2)
  if (UseAvx2()) {
    BlendRows<Avx2Rows>(layers, count, width, height, out, scratch.run_row.data(),
                        scratch.row_content.data());
    return;
  }
#endif
  BlendRows<GenericRows>(layers, count, width, height, out, scratch.run_row.data(),
                         scratch.row_content.data());
}

uint32_t BlendDivide(uint32_t n, uint32_t t) {
  return static_cast<uint32_t>((n * kReciprocal[t]) >> 32);
}

void BlendDivideVectorForTesting(const uint32_t* n,
                                 const uint32_t* t,
                                 uint32_t* q,
                                 size_t count,
                                 [[maybe_unused]] bool wide) {
  for (size_t i = 0; i < count; i += 8) {
    // Eight at a time; a short last group is padded with 0 / 1.
    uint32_t group_n[8] = {}, group_t[8] = {1, 1, 1, 1, 1, 1, 1, 1}, group_q[8] = {};
    const size_t take = std::min<size_t>(8, count - i);
    std::copy(n + i, n + i + take, group_n);
    std::copy(t + i, t + i + take, group_t);
#if defined(VELMORA_BLEND_AVX2)
    if (wide && UseAvx2()) {
      Avx2Rows::Divide(group_n, group_t, group_q);
      std::copy(group_q, group_q + take, q + i);
      continue;
    }
#endif
    for (size_t k = 0; k < 8; k += 4) {
#if defined(__SSE2__)
      const __m128 tf =
          _mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(group_t + k)));
      const __m128i n4 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(group_n + k));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(group_q + k),
                       DivideFour(n4, _mm_div_ps(_mm_set1_ps(1.0f), tf)));
#else
      for (size_t j = k; j < k + 4; ++j)
        group_q[j] = BlendDivide(group_n[j], group_t[j]);
#endif
    }
    std::copy(group_q, group_q + take, q + i);
  }
}

#if defined(VELMORA_BLEND_AVX2)
#pragma GCC push_options
#pragma GCC target("avx2,fma")

namespace {

// BlendFour over eight pixels.
inline __m256i DivideEight(__m256i n, __m256 reciprocal) {
  // Fused: one rounding instead of two, inside the same bound.
  return _mm256_cvttps_epi32(
      _mm256_fmadd_ps(_mm256_cvtepi32_ps(n), reciprocal, _mm256_set1_ps(kQuotientBias)));
}

// Byte shuffles within each 128-bit half (four pixels): channel |c| of every pixel into the low
// byte of its word (|high| false) or into the third byte (|high| true), zeros elsewhere.
constexpr __m256i ChannelSpread(int c, bool high) {
  __m256i spread{};
  for (int half = 0; half < 2; ++half) {
    for (int pixel = 0; pixel < 4; ++pixel) {
      uint64_t word = 0x80808080u;  // shuffle indices with the top bit set give zero
      const uint64_t index = static_cast<uint64_t>(pixel * 4 + c);
      word = high ? (word & ~0x00FF0000ull) | index << 16 : (word & ~0xFFull) | index;
      const int lane = half * 4 + pixel;  // 32-bit lane
      spread[lane / 2] |= static_cast<long long>(word << (32 * (lane % 2)));
    }
  }
  return spread;
}

// BlendFour over eight pixels.
inline __m256i BlendEight(__m256i layer, __m256i run) {
  const __m256i s = _mm256_srli_epi32(layer, 24);
  const __m256i d = _mm256_srli_epi32(run, 24);
  const __m256i o =
      _mm256_srli_epi32(_mm256_madd_epi16(_mm256_sub_epi32(_mm256_set1_epi32(0xFF), s), d), 8);
  const __m256i t = _mm256_add_epi32(s, o);
  const __m256i so = _mm256_or_si256(s, _mm256_slli_epi32(o, 16));
  // t is 0 only in lanes that are not blended; keep the division harmless there.
  const __m256 reciprocal = _mm256_div_ps(
      _mm256_set1_ps(1.0f), _mm256_cvtepi32_ps(_mm256_max_epi32(t, _mm256_set1_epi32(1))));
  // (layer colour | running colour << 16) per channel, for pmaddwd with (s | o << 16).
  auto pair = [&](int c) {
    return _mm256_or_si256(_mm256_shuffle_epi8(layer, ChannelSpread(c, false)),
                           _mm256_shuffle_epi8(run, ChannelSpread(c, true)));
  };
  const __m256i q_b = DivideEight(_mm256_madd_epi16(pair(0), so), reciprocal);
  const __m256i q_g = DivideEight(_mm256_madd_epi16(pair(1), so), reciprocal);
  const __m256i q_r = DivideEight(_mm256_madd_epi16(pair(2), so), reciprocal);
  // Back to bytes: the packs give b0..b3 g0..g3 r0..r3 t0..t3 per half, the shuffle interleaves.
  const __m256i planar =
      _mm256_packus_epi16(_mm256_packus_epi32(q_b, q_g), _mm256_packus_epi32(q_r, t));
  const __m256i interleave = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15,
                                              0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
  const __m256i blended = _mm256_shuffle_epi8(planar, interleave);
  const __m256i is_clear = _mm256_cmpeq_epi32(s, _mm256_setzero_si256());
  const __m256i is_copy = _mm256_or_si256(_mm256_cmpgt_epi32(_mm256_set1_epi32(5), d),
                                          _mm256_cmpgt_epi32(s, _mm256_set1_epi32(250)));
  const __m256i cleared = _mm256_and_si256(run, _mm256_set1_epi32(0x00FFFFFF));
  __m256i result = _mm256_blendv_epi8(blended, layer, is_copy);
  return _mm256_blendv_epi8(result, cleared, is_clear);
}

}  // namespace

void Avx2Rows::Expand(const uint8_t* src, uint32_t* run, int width) {
  // Each 128-bit lane turns 12 bytes (4 pixels) into 4 words.
  const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 0,
                                          1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m256i opaque = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  int x = 0;
  // Reads 28 bytes for 8 pixels: stop while that stays inside the row.
  for (; x + 10 <= width; x += 8) {
    const __m256i bytes = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(src + x * 3 + 12),
                                              reinterpret_cast<const __m128i*>(src + x * 3));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(run + x),
                        _mm256_or_si256(_mm256_shuffle_epi8(bytes, spread), opaque));
  }
  // The tail and whatever runs next on this thread are SSE code: leave the upper halves clean,
  // or each SSE instruction pays for merging them (the mixer's block took three times as long).
  _mm256_zeroupper();
  Expand24(src + x * 3, run + x, width - x);
}

void Avx2Rows::Pack(const uint32_t* run, uint8_t* out, int width) {
  const __m256i gather = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0,
                                          1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  int x = 0;
  // Writes 28 bytes for 8 pixels (the last 4 are rewritten next): stop inside the row.
  for (; x + 10 <= width; x += 8) {
    const __m256i packed =
        _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(run + x)), gather);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x * 3), _mm256_castsi256_si128(packed));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x * 3 + 12),
                     _mm256_extracti128_si256(packed, 1));
  }
  _mm256_zeroupper();  // as in Expand
  Pack24(run + x, out + x * 3, width - x);
}

void Avx2Rows::Divide(const uint32_t* n, const uint32_t* t, uint32_t* q) {
  const __m256 tf = _mm256_cvtepi32_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(t)));
  const __m256i quotients = DivideEight(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(n)),
                                        _mm256_div_ps(_mm256_set1_ps(1.0f), tf));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(q), quotients);
  _mm256_zeroupper();
}

void Avx2Rows::Blend(const uint8_t* src, uint32_t* run, int width) {
  const __m256i alpha_bytes = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  const __m256i above_250 = _mm256_set1_epi32(250);
  int x = 0;
  for (; x + 8 <= width; x += 8) {
    const __m256i layer = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + x * 4));
    __m256i* at = reinterpret_cast<__m256i*>(run + x);
    if (_mm256_testz_si256(layer, alpha_bytes)) {  // transparent: clear the running alpha
      _mm256_storeu_si256(at, _mm256_andnot_si256(alpha_bytes, _mm256_loadu_si256(at)));
      continue;
    }
    const __m256i s = _mm256_srli_epi32(layer, 24);
    if (_mm256_movemask_epi8(_mm256_cmpgt_epi32(s, above_250)) == -1) {  // opaque: copy
      _mm256_storeu_si256(at, layer);
      continue;
    }
    _mm256_storeu_si256(at, BlendEight(layer, _mm256_loadu_si256(at)));
  }
  _mm256_zeroupper();  // as in Expand
  for (; x < width; ++x)
    run[x] = BlendPixel(Load32(src + x * 4), run[x]);
}

#pragma GCC pop_options
#endif  // VELMORA_BLEND_AVX2
