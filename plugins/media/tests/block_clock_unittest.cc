// Copyright the Velmora authors.

#include "plugins/media/block_clock.h"

#include <gtest/gtest.h>

namespace media {
namespace {

// 1024 frames at 44.1 kHz last 23.22 ms: block n is due at floor(n x 23.22) ms, so 100 blocks
// take 2321 ms, not 2300 or 2400.
TEST(BlockClockTest, DueTimesFollowTheSampleRateExactly) {
  CBlockClock clock;
  const uint32_t start = 0xFFFFFF00u;  // across the tick count's wrap
  clock.Restart(start, 44100, 1024);
  struct Step {
    uint32_t at;  // ms after start
    bool due;
  } steps[] = {{0, true}, {0, false}, {22, false}, {23, true}, {23, false}, {46, true}};
  for (const Step& s : steps) {
    const bool due = clock.Due(start + s.at);
    EXPECT_EQ(due, s.due) << "at " << s.at << " after " << clock.blocks() << " blocks";
    if (due)
      clock.Advance();
  }
  uint32_t now = start + 46;
  while (clock.blocks() < 100) {
    now += clock.WaitMs(now);
    ASSERT_TRUE(clock.Due(now));
    clock.Advance();
  }
  EXPECT_EQ(now - start, 2298u);  // block 99
  EXPECT_EQ(clock.WaitMs(start + 2300), 21u);
  EXPECT_FALSE(clock.Due(start + 2320));
  EXPECT_TRUE(clock.Due(start + 2321));
}

// Far behind, it starts afresh instead of owing a burst of blocks.
TEST(BlockClockTest, StartsAfreshWhenFarBehind) {
  CBlockClock clock;
  clock.Restart(1000, 48000, 1024);
  ASSERT_TRUE(clock.Due(1000));
  clock.Advance();
  const uint32_t late = 1000 + 21 + CBlockClock::kMaxLagMs + 1;
  EXPECT_TRUE(clock.Due(late));
  clock.Advance();
  EXPECT_FALSE(clock.Due(late));
  EXPECT_EQ(clock.WaitMs(late), 21u);
}

}  // namespace
}  // namespace media
