// Copyright the Velmora authors.
// The sync source's content rules: the picture grid that meets each whole second, the one white
// picture a second, and the burst's placing and shape.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "plugins/capture/virtual_devices.h"

namespace capture {
namespace {

constexpr int64_t kMs = 1000000;

TEST(SyncSourceTest, PicturesMovedOntoTheGridThatMeetsEachSecond) {
  struct Case {
    int64_t media_ns;
    int num, den;
    int64_t shift_ns;
  } const cases[] = {
      {5 * 1000 * kMs, 30, 1, 0},
      {5 * 1000 * kMs + 10 * kMs, 30, 1, 10 * kMs},
      {5 * 1000 * kMs + 40 * kMs, 30, 1, 40 * kMs - 33333333},
      {5 * 1000 * kMs + 39 * kMs, 25, 1, 39 * kMs},
      {-1 * kMs, 25, 1, 39 * kMs},          // before the clock's zero: still on the grid
      {5 * 1000 * kMs + 7 * kMs, 0, 1, 0},  // no rate: not moved
      {5 * 1000 * kMs + 7 * kMs, 30, 0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SyncGridShiftNs(c.media_ns, c.num, c.den), c.shift_ns) << c.media_ns;

  // A steady 30/s source moved by its first picture's shift has exactly one white picture a
  // second, the one at the second.
  const int64_t start_ns = 7 * 1000 * kMs + 12345678;
  const int64_t shift = SyncGridShiftNs(start_ns, 30, 1);
  std::vector<int64_t> white;
  for (int n = 0; n < 90; ++n) {
    const int64_t t = start_ns + n * int64_t{1000000000} / 30 - shift;
    if (SyncPictureIsWhite(t, 30, 1))
      white.push_back(t);
  }
  ASSERT_EQ(white.size(), 3u);
  for (size_t i = 0; i < white.size(); ++i)
    EXPECT_NEAR(static_cast<double>(white[i]), (7.0 + i) * 1e9, 1.0);
}

TEST(SyncSourceTest, BurstStartsAtTheSecondAndLasts20MsAtHalfScale) {
  const int rate = 48000, channels = 2;
  // A buffer from 10 ms before a whole second to 40 ms after it.
  const int frames = rate / 20;
  std::vector<int16_t> samples(static_cast<size_t>(frames * channels), 7);
  WriteSyncBurst(samples.data(), frames, channels, rate, 3 * 1000 * kMs - 10 * kMs);
  const int onset = rate / 100;  // 10 ms in
  const int end = onset + rate * kSyncBurstMs / 1000;
  int peak = 0;
  for (int i = 0; i < frames; ++i) {
    const int16_t left = samples[static_cast<size_t>(i * channels)];
    EXPECT_EQ(left, samples[static_cast<size_t>(i * channels + 1)]) << i;
    if (i < onset || i >= end) {
      EXPECT_EQ(left, 7) << i;  // left as it was
    } else {
      const double want = 16383.0 * std::sin(2 * M_PI * kSyncBurstHz * (i - onset) / rate);
      EXPECT_NEAR(left, want, 1.0) << i;
      peak = std::max(peak, std::abs(static_cast<int>(left)));
    }
  }
  EXPECT_EQ(peak, 16383);
  // Nothing written for a null buffer or a nonsense format.
  WriteSyncBurst(nullptr, frames, channels, rate, 0);
  WriteSyncBurst(samples.data(), frames, channels, 0, 0);
}

}  // namespace
}  // namespace capture
