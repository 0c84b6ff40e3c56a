// Copyright the Velmora authors.
// Dorvine.so loaded as the engine loads it, playing lists of tones made by ffmpeg at test time:
// the order of each cycle mode, the playing file, and blocks that run on from one file into the
// next without a gap.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

#include "base/tick_count.h"
#include "base/utf16.h"
#include "plugins/capture/tests/plugin_loader.h"
#include "plugins/media/tests/media_test_support.h"

namespace {

// Three tones of 0.3 s, told apart by their frequency.
struct Track {
  int frequency_hz;
  std::u16string file;
};

class DorvineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(plugin_.Load("Dorvine.so"));
    for (int hz : {300, 700, 1500}) {
      const std::string path =
          media_test::ToneFile("music_" + std::to_string(hz) + ".wav", hz, 0.3);
      ASSERT_FALSE(path.empty());
      tracks_.push_back({hz, base::UTF8ToUTF16(path)});
    }
  }
  void TearDown() override {
    if (inst_ != nullptr)
      plugin_.Destroy(inst_);
  }

  // A source with the three tracks listed (the adder's way: created with the first file, then
  // each file added).
  void MakeList() {
    const char16_t* items[] = {tracks_[0].file.c_str()};
    const VelmoraFileList list = {items, 1};
    inst_ = plugin_.CreateInstance(&list);
    ASSERT_NE(inst_, nullptr);
    for (const Track& track : tracks_)
      plugin_.AddSourceFile(inst_, track.file.c_str());
  }

  std::u16string Playing() {
    char16_t out[VELMORA_DEVICE_TEXT_CAPACITY] = {};
    plugin_.GetPlayingFile(inst_, out);
    return out;
  }

  // Pulls blocks for |limit| or until finished: the blocks' timestamps, and which track each
  // block's tone is (by its zero crossings; -1 for a block that is none of them).
  void Pull(std::chrono::milliseconds limit,
            std::vector<int>* order,
            std::vector<uint32_t>* times,
            std::vector<std::u16string>* playing = nullptr) {
    std::vector<uint8_t> block(4096);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      uint8_t* data = block.data();
      int32_t size = 4096;
      uint32_t timestamp = 0;
      if (!plugin_.GetAudioBuffer(inst_, &timestamp, &data, &size, 0)) {
        // Finished comes with the last block handed over, which may have arrived since the
        // pull above: one more pull takes it.
        const bool finished = plugin_.IsFinished(inst_);
        if (!plugin_.GetAudioBuffer(inst_, &timestamp, &data, &size, 0)) {
          if (finished)
            break;
          std::this_thread::sleep_for(std::chrono::milliseconds(3));
          continue;
        }
      }
      times->push_back(timestamp);
      order->push_back(TrackOf(block));
      if (playing != nullptr)
        playing->push_back(Playing());
    }
  }

  int TrackOf(const std::vector<uint8_t>& block) const {
    int crossings = 0;
    int16_t last = 0;
    for (int i = 0; i < 1024; ++i) {
      const int16_t v = static_cast<int16_t>(block[4 * i] | (block[4 * i + 1] << 8));
      if (i > 0 && ((last < 0) != (v < 0)))
        ++crossings;
      last = v;
    }
    const double hz = crossings / 2.0 / (1024.0 / 44100.0);
    for (size_t t = 0; t < tracks_.size(); ++t) {
      if (std::fabs(hz - tracks_[t].frequency_hz) < tracks_[t].frequency_hz * 0.15)
        return static_cast<int>(t);
    }
    return -1;
  }

  // The tracks in the order they played, each run of blocks of one track counted once.
  static std::vector<int> Runs(const std::vector<int>& order) {
    std::vector<int> runs;
    for (int track : order) {
      if (track >= 0 && (runs.empty() || runs.back() != track))
        runs.push_back(track);
    }
    return runs;
  }

  capture_test::Plugin plugin_;
  std::vector<Track> tracks_;
  void* inst_ = nullptr;
};

// Once through (the default): the three files in order, every sample of them and no more, paced
// without a gap between files, the playing file following along; then finished.
TEST_F(DorvineTest, PlaysTheListOnceInOrderWithoutGaps) {
  MakeList();
  EXPECT_EQ(plugin_.GetSourceType(inst_), 2);
  EXPECT_EQ(Playing(), tracks_[0].file);
  ASSERT_TRUE(plugin_.Start(inst_));
  std::vector<int> order;
  std::vector<uint32_t> times;
  std::vector<std::u16string> playing;
  Pull(std::chrono::seconds(4), &order, &times, &playing);
  EXPECT_TRUE(plugin_.IsFinished(inst_));
  EXPECT_EQ(Runs(order), (std::vector<int>{0, 1, 2}));
  // 3 x 0.3 s of stereo 16-bit sound is 158760 bytes: 39 blocks, the last one short.
  EXPECT_EQ(order.size(), 39u);
  // No gap between files: every sample of the three files arrives (the exact block count
  // above), decoded ahead so that the next file's blocks are ready when the last one ends. The
  // spacing of the pulls is the machine's scheduling as much as the plug-in's, so it is recorded
  // for people to look at, not asserted.
  uint32_t widest_inside = 0;
  uint32_t widest_between = 0;
  for (size_t i = 1; i < times.size(); ++i) {
    uint32_t& widest = order[i] != order[i - 1] ? widest_between : widest_inside;
    widest = std::max(widest, times[i] - times[i - 1]);
  }
  RecordProperty("widest_spacing_inside_files_ms", static_cast<int>(widest_inside));
  RecordProperty("widest_spacing_between_files_ms", static_cast<int>(widest_between));
  for (size_t i = 0; i < order.size(); ++i) {
    if (order[i] >= 0) {
      EXPECT_EQ(playing[i], tracks_[static_cast<size_t>(order[i])].file) << "block " << i;
    }
  }
}

struct ModeCase {
  const char* name;
  int32_t mode;
  std::vector<int> runs;  // the first runs of tracks expected; empty for shuffle
};

class DorvineModeTest : public DorvineTest, public ::testing::WithParamInterface<ModeCase> {};

// The repeating modes never finish; each plays the tracks in its own order.
TEST_P(DorvineModeTest, CyclesByTheMode) {
  const ModeCase& c = GetParam();
  MakeList();
  plugin_.SetCycleType(inst_, c.mode);
  plugin_.SetPlayingFile(inst_, tracks_[1].file.c_str());
  ASSERT_TRUE(plugin_.Start(inst_));
  std::vector<int> order;
  std::vector<uint32_t> times;
  Pull(std::chrono::milliseconds(1500), &order, &times);
  EXPECT_FALSE(plugin_.IsFinished(inst_));
  const std::vector<int> runs = Runs(order);
  if (c.mode == 1) {
    EXPECT_EQ(runs, (std::vector<int>{1}));
    EXPECT_GT(order.size(), 50u);
  } else if (c.mode == 3) {
    ASSERT_GE(runs.size(), 4u);
    for (size_t i = 1; i < runs.size(); ++i)
      EXPECT_NE(runs[i], runs[i - 1]);
  } else {
    ASSERT_GE(runs.size(), c.runs.size());
    EXPECT_EQ(std::vector<int>(runs.begin(), runs.begin() + c.runs.size()), c.runs);
  }
}

INSTANTIATE_TEST_SUITE_P(Modes,
                         DorvineModeTest,
                         ::testing::Values(ModeCase{"repeat_one", 1, {}},
                                           ModeCase{"repeat_all", 2, {1, 2, 0, 1}},
                                           ModeCase{"shuffle", 3, {}}),
                         [](const ::testing::TestParamInfo<ModeCase>& info) {
                           return std::string(info.param.name);
                         });

// SetPlayingFile while playing switches at once; a deleted file is no longer played; files that
// do not play are refused at creation and skipped in the list.
TEST_F(DorvineTest, SelectsDeletesAndSkips) {
  const std::u16string fake = base::UTF8ToUTF16(media_test::MediaFile(media_test::Media::kFakeMp4));
  const char16_t* bad[] = {fake.c_str()};
  const VelmoraFileList bad_list = {bad, 1};
  EXPECT_EQ(plugin_.CreateInstance(&bad_list), nullptr);

  MakeList();
  plugin_.AddSourceFile(inst_, fake.c_str());  // listed, skipped when its turn comes
  plugin_.DeleteSourceFile(inst_, tracks_[1].file.c_str());
  ASSERT_TRUE(plugin_.Start(inst_));
  std::vector<int> order;
  std::vector<uint32_t> times;
  Pull(std::chrono::seconds(3), &order, &times);
  EXPECT_TRUE(plugin_.IsFinished(inst_));
  EXPECT_EQ(Runs(order), (std::vector<int>{0, 2}));
  // Over, a selection plays again.
  plugin_.SetPlayingFile(inst_, tracks_[0].file.c_str());
  order.clear();
  Pull(std::chrono::seconds(2), &order, &times);
  EXPECT_EQ(Runs(order), (std::vector<int>{0, 2}));
  EXPECT_TRUE(plugin_.IsFinished(inst_));

  plugin_.Stop(inst_);
  plugin_.SetCycleType(inst_, 1);
  ASSERT_TRUE(plugin_.Start(inst_));
  order.clear();
  Pull(std::chrono::milliseconds(200), &order, &times);
  plugin_.SetPlayingFile(inst_, tracks_[2].file.c_str());
  std::vector<int> after;
  Pull(std::chrono::milliseconds(500), &after, &times);
  EXPECT_EQ(Runs(order).front(), 0);
  // At most the few blocks already queued for the engine come before the new file.
  ASSERT_GE(after.size(), 10u);
  EXPECT_EQ(after.back(), 2);
  EXPECT_EQ(Playing(), tracks_[2].file);
}

// A file cut short plays what it holds and ends without an error from its decoder: its early end
// against the length it declares is said, naming the file.
TEST_F(DorvineTest, AFileCutShortIsSaid) {
  const std::string whole = picture_test::MakeWithFfmpeg(
      "whole_tone.mp4", "-f lavfi -i sine=f=500:d=4 -c:a aac -movflags faststart");
  ASSERT_FALSE(whole.empty());
  const std::string cut = picture_test::ScratchFile("cut_tone.mp4");
  ASSERT_TRUE(picture_test::Run("head -c $(( $(stat -c %s '" + whole + "') / 2 )) '" + whole +
                                "' > '" + cut + "'"));
  const std::u16string file = base::UTF8ToUTF16(cut);
  const char16_t* items[] = {file.c_str()};
  const VelmoraFileList list = {items, 1};
  ::testing::internal::CaptureStderr();
  inst_ = plugin_.CreateInstance(&list);
  ASSERT_NE(inst_, nullptr);
  plugin_.AddSourceFile(inst_, file.c_str());
  ASSERT_TRUE(plugin_.Start(inst_));
  std::vector<int> order;
  std::vector<uint32_t> times;
  Pull(std::chrono::seconds(6), &order, &times);
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(plugin_.IsFinished(inst_));
  EXPECT_NE(said.find("Dorvine: " + cut + ": ended after "), std::string::npos) << said;
  EXPECT_NE(said.find(" of the 4.0 s it declares (cut short?)"), std::string::npos) << said;
}

}  // namespace
