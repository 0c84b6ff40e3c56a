// Copyright the Velmora authors.
// The send order of the output merge, as a table: queued video and audio timestamps in, the order
// in which the loop sends them out. No thread, no clock.

#include "engine/output/merge_policy.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace {

struct MergeCase {
  const char* name;
  std::vector<uint32_t> video;  // queued before the loop starts
  std::vector<uint32_t> audio;
  // Entries that arrive after each round (round index -> entries), to show refills.
  std::vector<std::pair<int, std::pair<std::vector<uint32_t>, std::vector<uint32_t>>>> later;
  bool muted;
  std::string expected;  // "v10 a5 ..." sent; muted audio shows as "x5" (taken and dropped)
  int rounds;
};

// Drives the policy as the send loop does, over two plain queues.
std::string SendOrder(const MergeCase& c) {
  std::deque<uint32_t> video(c.video.begin(), c.video.end());
  std::deque<uint32_t> audio(c.audio.begin(), c.audio.end());
  auto take = [](std::deque<uint32_t>& queue) -> std::optional<uint32_t> {
    if (queue.empty())
      return std::nullopt;
    uint32_t front = queue.front();
    queue.pop_front();
    return front;
  };
  std::optional<uint32_t> video_hand = take(video);
  std::optional<uint32_t> audio_hand = take(audio);
  MergePolicy merge;
  merge.Start(video_hand, audio_hand);
  std::string out;
  for (int round = 0; round < c.rounds; ++round) {
    merge.BeginRound();
    for (MergePolicy::Step step = merge.Next(); step.pick != MergePolicy::Pick::kNone;
         step = merge.Next()) {
      bool is_video = step.pick == MergePolicy::Pick::kVideo;
      std::optional<uint32_t>& hand = is_video ? video_hand : audio_hand;
      EXPECT_TRUE(hand.has_value()) << c.name;
      if (!hand)
        return out + "<picked an empty hand>";
      out += std::string(is_video ? "v" : (c.muted ? "x" : "a")) + std::to_string(*hand) + " ";
      hand.reset();
      if (step.take_next)
        hand = take(is_video ? video : audio);
      merge.Sent(step.pick, hand);
      EXPECT_EQ(merge.HasVideo(), video_hand.has_value()) << c.name;
      EXPECT_EQ(merge.HasAudio(), audio_hand.has_value()) << c.name;
    }
    for (const auto& [after_round, entries] : c.later) {
      if (after_round == round) {
        video.insert(video.end(), entries.first.begin(), entries.first.end());
        audio.insert(audio.end(), entries.second.begin(), entries.second.end());
      }
    }
    std::optional<uint32_t> video_taken, audio_taken;
    if (!merge.HasVideo())
      video_hand = video_taken = take(video);
    if (!merge.HasAudio())
      audio_hand = audio_taken = take(audio);
    merge.Refill(video_taken, audio_taken);
  }
  if (!out.empty())
    out.pop_back();
  return out;
}

class MergePolicyTest : public ::testing::TestWithParam<MergeCase> {};

TEST_P(MergePolicyTest, SendsInTheExpectedOrder) {
  EXPECT_EQ(SendOrder(GetParam()), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases,
    MergePolicyTest,
    ::testing::Values(
        // The first round sends what is in hand, video first, and takes nothing more in it.
        MergeCase{"FirstRoundSendsBothHands", {100, 140}, {90, 113}, {}, false, "v100 a90", 1},
        // Video behind audio (Lv < La): video up to La, then audio up to max(La, Lv).
        MergeCase{"VideoBehindAudio",
                  {100, 110, 120, 130, 170},
                  {90, 125, 150},
                  {},
                  false,
                  "v100 a90 v110 v120 a125 v130 a150 v170",
                  6},
        // Video ahead (otherwise): audio while La <= Lv, then video up to max(La, Lv).
        MergeCase{"AudioBehindVideo",
                  {100, 200, 300},
                  {50, 60, 150, 160, 250},
                  {},
                  false,
                  "v100 a50 a60 a150 a160 v200 a250 v300",
                  6},
        // Equal timestamps in hand at the start of a round: audio goes first.
        MergeCase{"EqualTimestampsAudioFirst",
                  {10, 40, 40},
                  {5, 40, 80},
                  {},
                  false,
                  "v10 a5 a40 v40 v40 a80",
                  6},
        // A later video entry equal to La, reached while sending video, goes before that audio.
        MergeCase{"LaterVideoEqualToLaBeforeAudio",
                  {10, 20, 30, 50},
                  {5, 30, 60},
                  {},
                  false,
                  "v10 a5 v20 v30 a30 v50 a60",
                  6},
        // Muted audio is taken and dropped in the same order as sent audio would be.
        MergeCase{"MutedAudioKeepsTheOrder",
                  {100, 110, 120},
                  {90, 105, 115},
                  {},
                  true,
                  "v100 x90 x105 v110 x115 v120",
                  6},
        // Empty queues: nothing is sent; once video arrives, it goes out against the audio
        // position 0 (no audio ever taken).
        MergeCase{"EmptyQueuesThenVideoOnly",
                  {},
                  {},
                  {{1, {{300, 333}, {}}}},
                  false,
                  "v300 v333",
                  5},
        // Audio only (no pictures): every block goes out in order.
        MergeCase{"AudioOnly", {}, {23, 46, 69, 92}, {}, false, "a23 a46 a69 a92", 6},
        // An empty video queue mid-stream keeps Lv at the last video taken; audio is not held
        // back by the missing video, and video that comes later slots in by its time.
        MergeCase{"VideoQueueRunsDry",
                  {100},
                  {80, 90, 120, 130},
                  {{2, {{140}, {}}}},
                  false,
                  "v100 a80 a90 a120 a130 v140",
                  7}),
    [](const ::testing::TestParamInfo<MergeCase>& info) { return std::string(info.param.name); });

}  // namespace
