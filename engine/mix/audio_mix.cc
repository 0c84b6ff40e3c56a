// Copyright the Velmora authors.

#include "engine/mix/audio_mix.h"

#include <cmath>
#include <cstdint>
#include <cstring>

// Every step of the formula rounds to single precision on its own; a fused multiply-add (which
// builds for processors with FMA could otherwise form from "sum - a * b") would round once and
// change results.
#if defined(__clang__)
#pragma clang fp contract(off)
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#endif

int MixPositions(int bits_per_sample, int channels) {
  constexpr int kMaxPositions = kMixBlockBytes / 2;
  // In 64 bits: the format comes from the host unchecked.
  const int64_t frame_bytes = static_cast<int64_t>(bits_per_sample / 8) * channels;
  if (frame_bytes <= 0 || channels <= 0)
    return kMaxPositions;
  const int64_t positions = kMixBlockBytes / frame_bytes * channels;
  return positions > kMaxPositions ? kMaxPositions : static_cast<int>(positions);
}

void MixSamples(uint8_t* mix, const uint8_t* source, int positions, int volume_percent) {
  constexpr float kToUnit = 1.0f / 32768.0f;  // 2^-15, exact
  const float v = static_cast<float>(volume_percent) / 100.0f;
  for (int i = 0; i < positions; ++i) {
    int16_t m;
    int16_t s;
    std::memcpy(&m, mix + i * 2, 2);
    std::memcpy(&s, source + i * 2, 2);
    // Each statement rounds to single precision; keep them apart so no step is fused.
    const float a = static_cast<float>(m) * kToUnit;
    float b = static_cast<float>(s) * v;
    b = b * kToUnit;
    b = b * 0.8f;
    const float sum = a + b;
    const float product = a * b;
    const float r = sum - product;
    const float scaled = r * 32768.0f;
    int16_t out;
    if (std::isnan(scaled))
      out = 0;
    else if (scaled >= 32767.0f)
      out = 32767;
    else if (scaled <= -32768.0f)
      out = -32768;
    else
      out = static_cast<int16_t>(scaled);  // truncates toward zero
    std::memcpy(mix + i * 2, &out, 2);
  }
}
