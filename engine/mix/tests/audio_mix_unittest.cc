// Copyright the Velmora authors.
// The mixing formula on single blocks.

#include "engine/mix/audio_mix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

int16_t MixOne(int16_t mix, int16_t source, int volume) {
  uint8_t m[2], s[2];
  std::memcpy(m, &mix, 2);
  std::memcpy(s, &source, 2);
  MixSamples(m, s, 1, volume);
  int16_t out;
  std::memcpy(&out, m, 2);
  return out;
}

// The formula with every step rounded to single precision separately, and saturation.
int16_t Expected(int16_t mix, int16_t source, int volume) {
  const float a = static_cast<float>(mix / 32768.0);
  const float v = static_cast<float>(volume) / 100.0f;
  float b = static_cast<float>(
      static_cast<double>(static_cast<float>(source * static_cast<double>(v))) / 32768.0);
  b = static_cast<float>(static_cast<double>(b) * static_cast<double>(0.8f));
  const float sum = static_cast<float>(static_cast<double>(a) + b);
  const float product = static_cast<float>(static_cast<double>(a) * b);
  const double r = static_cast<double>(static_cast<float>(static_cast<double>(sum) - product));
  return static_cast<int16_t>(std::clamp(std::trunc(r * 32768.0), -32768.0, 32767.0));
}

TEST(MixerMixTest, FormulaSamples) {
  struct Case {
    int16_t mix, source;
    int volume;
    int16_t want;
  };
  const Case cases[] = {
      {0, 16384, 100, 13107},         // first source: 0.8 x 0.5 x 32768 = 13107.2
      {0, -16384, 100, -13107},       // truncated toward zero, not down
      {0, 10000, 50, 4000},           // 0.8 x volume
      {0, 12345, 0, 0},               // volume 0
      {-32768, -32768, 100, -32768},  // -1 - 0.8 - 0.8 = -2.6: saturated, not wrapped
      {32767, 32767, 200, 32767},     // just above 1.0: saturated, not wrapped
      {-16384, 16384, 100, 3276},     // -0.5 + 0.4 + 0.2 = 0.1: 3276.8 truncated
  };
  for (const Case& c : cases) {
    const int16_t got = MixOne(c.mix, c.source, c.volume);
    EXPECT_EQ(got, Expected(c.mix, c.source, c.volume)) << c.mix << " " << c.source;
    EXPECT_EQ(got, c.want) << c.mix << " " << c.source;
  }
}

TEST(MixerMixTest, MatchesTheStepwiseFormulaEverywhere) {
  for (int mix = -32768; mix <= 32767; mix += 97) {
    for (int source = -32768; source <= 32767; source += 89) {
      for (int volume : {0, 37, 100, 150}) {
        const auto m = static_cast<int16_t>(mix), s = static_cast<int16_t>(source);
        if (MixOne(m, s, volume) != Expected(m, s, volume))
          FAIL() << mix << " " << source << " " << volume;
      }
    }
  }
}

TEST(MixerMixTest, WholeBlockAndPositions) {
  EXPECT_EQ(MixPositions(16, 2), 2048);
  EXPECT_EQ(MixPositions(16, 1), 2048);
  EXPECT_EQ(MixPositions(16, 3), 2046);  // 682 frames of 3 samples
  EXPECT_EQ(MixPositions(8, 2), 2048);   // never past the block
  EXPECT_EQ(MixPositions(0, 2), 2048);
  std::vector<int16_t> mix(2048, 0), source(2048, 1000);
  MixSamples(reinterpret_cast<uint8_t*>(mix.data()),
             reinterpret_cast<const uint8_t*>(source.data()), MixPositions(16, 3), 100);
  EXPECT_EQ(mix[2045], 800);
  EXPECT_EQ(mix[2046], 0);  // outside the positions of the format
}

}  // namespace
