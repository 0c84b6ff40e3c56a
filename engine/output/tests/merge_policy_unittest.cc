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

// Sound that comes before the first picture moves the base back by whole frame intervals, so the
// pictures sit on the declared rate's grid of the file (a reader re-timing them at that rate finds
// each in its own slot) and the offset between the streams is kept.
TEST(MergePolicyTest, PicturesSitOnTheDeclaredRatesGridWhenSoundComesFirst) {
  struct Case {
    int32_t frame_rate;
    uint32_t video, audio;
    uint32_t expected_video, expected_audio;
    uint32_t later_video, expected_later_video;
  };
  const Case cases[] = {
      {25, 10023, 10000, 40, 17, 10023 + 400, 440},  // the sound's first unit 23 ms sooner
      {25, 10040, 10000, 40, 0, 10080, 80},          // a whole interval sooner: base on both
      {25, 10100, 10000, 120, 20, 10140, 160},
      {30, 1000, 990, 33, 23, 1100, 133},
      {25, 10000, 10023, 0, 23, 10040, 40},           // the picture first: base on it
      {0, 10023, 10000, 23, 0, 10063, 63},            // no declared rate: the first entry
      {25, 0x10, 0xFFFFFFF0u, 40, 8, 0x10 + 40, 80},  // across the 32-bit wrap
      {25, (1u << 24) + 3, (1u << 24) - 20, 40, 17, (1u << 24) + 43, 80},
  };
  for (const Case& c : cases) {
    MergePolicy merge(c.frame_rate);
    uint32_t output_ms = 99;
    const Pick first = merge.Next(c.video, c.audio, 0);
    const bool video_first = first == Pick::kVideo;
    ASSERT_TRUE(merge.Stamp(video_first ? c.video : c.audio, &output_ms));
    EXPECT_EQ(output_ms, video_first ? c.expected_video : c.expected_audio) << c.video;
    ASSERT_TRUE(merge.Stamp(video_first ? c.audio : c.video, &output_ms));
    EXPECT_EQ(output_ms, video_first ? c.expected_audio : c.expected_video) << c.video;
    ASSERT_TRUE(merge.Stamp(c.later_video, &output_ms));
    EXPECT_EQ(output_ms, c.expected_later_video) << c.video;
  }
}

}  // namespace
