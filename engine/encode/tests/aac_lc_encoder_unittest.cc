// Copyright the Velmora authors.
// CAACLCEncoder: FAAC-like setup on libavcodec's AAC encoder, one access unit per 1024 sample
// frames, blocks of any length.

#include "engine/encode/aac_lc_encoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

std::vector<int16_t> Sine(int frames, int channels) {
  std::vector<int16_t> pcm(static_cast<size_t>(frames) * channels);
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c)
      pcm[static_cast<size_t>(i) * channels + c] =
          static_cast<int16_t>(8000 * std::sin(i * 2 * M_PI * 440 / 44100.0));
  return pcm;
}

TEST(AacLcEncoderTest, OpensWithPerChannelRateAndAnnouncedSizes) {
  struct Case {
    int rate, channels, bits, kbps;
    int expected_open;
    int64_t expected_bit_rate;
  };
  const Case cases[] = {
      {44100, 2, 16, 32, 1, 32000},  // 16000 bit/s per channel
      {44100, 3, 16, 32, 1, 31998},  // per-channel rate by integer division
      {48000, 1, 16, 32, 1, 32000}, {44100, 2, 24, 32, 0, 0},  // no packed 24-bit input
      {44100, 0, 16, 32, 0, 0},     {12345, 2, 16, 32, 0, 0},  // a rate AAC does not have
  };
  for (const Case& c : cases) {
    CAACLCEncoder encoder;
    EXPECT_EQ(encoder.Open(c.rate, c.channels, c.bits, c.kbps), c.expected_open)
        << c.rate << "/" << c.channels << "/" << c.bits;
    EXPECT_EQ(encoder.bit_rate(), c.expected_bit_rate);
    if (c.expected_open) {
      EXPECT_EQ(encoder.InputSamples(), 1024 * c.channels);
      EXPECT_EQ(encoder.MaxOutputBytes(), 768 * c.channels);
      EXPECT_FALSE(encoder.UsesSbr());
    }
  }
}

TEST(AacLcEncoderTest, OneUnitPerFrameWhateverTheBlockLength) {
  CAACLCEncoder encoder;
  ASSERT_EQ(encoder.Open(44100, 2, 16, 32), 1);
  std::vector<uint8_t> out(encoder.MaxOutputBytes());
  std::vector<int16_t> pcm = Sine(44100, 2);
  // Blocks of 1024, 700 and 3000 sample frames, plus a stray half sample frame.
  const int block_frames[] = {1024, 1024, 700, 3000, 1024, 1024, 1024};
  int fed = 0, units = 0;
  for (int frames : block_frames) {
    int length = 0;
    int bytes = encoder.Encode(reinterpret_cast<const uint8_t*>(pcm.data() + fed * 2),
                               frames * 2 + 1, out.data(), &length);
    fed += frames;
    while (bytes > 0) {
      EXPECT_EQ(bytes, length);
      EXPECT_LE(bytes, encoder.MaxOutputBytes());
      EXPECT_NE(out[0] >> 4, 0xF) << "raw units, no ADTS header";
      ++units;
      bytes = encoder.Encode(nullptr, 0, out.data(), &length);
    }
  }
  // 8820 sample frames make 8 whole frames; the encoder holds one back as its delay.
  EXPECT_GE(units, 7);
  EXPECT_LE(units, 8);
  encoder.Close();
  int length = 5;
  EXPECT_EQ(encoder.Encode(reinterpret_cast<const uint8_t*>(pcm.data()), 2048, out.data(), &length),
            0);
  EXPECT_EQ(length, 0);
}

}  // namespace
