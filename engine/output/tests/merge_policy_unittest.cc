// Copyright the Velmora authors.
// The output merge's decisions, with the time handed in: which entry goes next, when the loop
// waits for the slower stream and for how long, and the output's time base. No thread, no clock.

#include "engine/output/merge_policy.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using Pick = MergePolicy::Pick;
constexpr std::optional<uint32_t> kEmpty = std::nullopt;

TEST(MergePolicyTest, WithBothInHandTheOlderGoesFirstAudioOnATie) {
  struct Case {
    uint32_t video, audio;
    Pick expected;
  };
  const Case cases[] = {
      {100, 110, Pick::kVideo},
      {120, 110, Pick::kAudio},
      {100, 100, Pick::kAudio},
      // Across the 32-bit wrap the picture stamped just before it is the older.
      {0xFFFFFFF0u, 0x10u, Pick::kVideo},
      {0x10u, 0xFFFFFFF0u, Pick::kAudio},
  };
  for (const Case& c : cases) {
    MergePolicy merge;
    EXPECT_EQ(merge.Next(c.video, c.audio, 0), c.expected) << c.video << " " << c.audio;
  }
}

TEST(MergePolicyTest, ALoneEntryWaitsForTheOtherStreamAtMostTheTolerance) {
  MergePolicy merge;
  // At the start nothing of the audio stream is known: the picture waits for it.
  EXPECT_EQ(merge.Next(1000u, kEmpty, 5000), Pick::kWait);
  EXPECT_EQ(merge.WaitMs(5000), MergePolicy::kMaxDisorderMs);
  EXPECT_EQ(merge.Next(1000u, kEmpty, 5100), Pick::kWait);
  EXPECT_EQ(merge.WaitMs(5100), 50);
  // The block arrives in time: the older goes first.
  EXPECT_EQ(merge.Next(1000u, 990u, 5120), Pick::kAudio);
  merge.Written(Pick::kAudio, 990);
  // A picture at most the tolerance after the last block goes without waiting ...
  EXPECT_EQ(merge.Next(1000u, kEmpty, 5120), Pick::kVideo);
  merge.Written(Pick::kVideo, 1000);
  EXPECT_EQ(merge.Next(990u + MergePolicy::kMaxDisorderMs, kEmpty, 5130), Pick::kVideo);
  merge.Written(Pick::kVideo, 990 + MergePolicy::kMaxDisorderMs);
  // ... a later one waits, and goes when the tolerance has passed on the clock.
  EXPECT_EQ(merge.Next(1200u, kEmpty, 5140), Pick::kWait);
  EXPECT_EQ(merge.Next(1200u, kEmpty, 5140 + MergePolicy::kMaxDisorderMs), Pick::kVideo);
  merge.Written(Pick::kVideo, 1200);
  // The sound stream now counts as stalled: the next picture is not held up ...
  EXPECT_EQ(merge.Next(1240u, kEmpty, 5300), Pick::kVideo);
  merge.Written(Pick::kVideo, 1240);
  // ... until it delivers again.
  EXPECT_EQ(merge.Next(kEmpty, 1230u, 5310), Pick::kAudio);
  merge.Written(Pick::kAudio, 1230);
  EXPECT_EQ(merge.Next(1500u, kEmpty, 5320), Pick::kWait);
  EXPECT_EQ(merge.Next(kEmpty, kEmpty, 5320), Pick::kNone);
}

TEST(MergePolicyTest, FlushWritesWithoutWaiting) {
  MergePolicy merge;
  merge.Flush();
  EXPECT_EQ(merge.Next(kEmpty, 70u, 0), Pick::kAudio);
}

TEST(MergePolicyTest, TimesCountFromTheFirstStampedEntryAcrossTheWrap) {
  struct Case {
    uint32_t base;
    uint32_t later;
    bool written;
    uint32_t expected;
  };
  const Case cases[] = {
      {5000, 5066, true, 66},
      {5000, 4999, false, 0},  // older than the base: not written
      {0xFFFFFF00u, 0x10u, true, 0x110},
      {(1u << 24) - 10, (1u << 24) + 30, true, 40},
  };
  for (const Case& c : cases) {
    MergePolicy merge;
    uint32_t output_ms = 99;
    EXPECT_EQ(merge.HeaderMs(), 0u);
    ASSERT_TRUE(merge.Stamp(c.base, &output_ms));
    EXPECT_EQ(output_ms, 0u);
    EXPECT_EQ(merge.Stamp(c.later, &output_ms), c.written) << c.later;
    if (c.written) {
      EXPECT_EQ(output_ms, c.expected);
      EXPECT_EQ(merge.HeaderMs(), c.expected);
    }
  }
}

}  // namespace
