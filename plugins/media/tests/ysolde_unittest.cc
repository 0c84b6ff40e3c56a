// Copyright the Velmora authors.
// Ysolde.so loaded as the engine loads it, playing effects made by ffmpeg at test time: each
// effect whole, from its start on every Start, at the sound's own pace, then finished.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "base/tick_count.h"
#include "base/utf16.h"
#include "plugins/capture/tests/plugin_loader.h"
#include "plugins/media/tests/media_test_support.h"

namespace {

class YsoldeTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(plugin_.Load("Ysolde.so")); }
  void TearDown() override {
    if (inst_ != nullptr)
      plugin_.Destroy(inst_);
  }

  void* Create(const std::string& path) {
    const std::u16string file = base::UTF8ToUTF16(path);
    const char16_t* items[] = {file.c_str()};
    const VelmoraFileList list = {items, 1};
    return plugin_.CreateInstance(&list);
  }

  struct Played {
    std::vector<uint8_t> pcm;
    std::vector<uint32_t> times;
  };

  // Starts and pulls every block until the source is finished (at most 5 s).
  Played PlayToTheEnd() {
    Played played;
    EXPECT_TRUE(plugin_.Start(inst_));
    std::vector<uint8_t> block(4096);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
      uint8_t* data = block.data();
      int32_t size = 4096;
      uint32_t timestamp = 0;
      if (plugin_.GetAudioBuffer(inst_, &timestamp, &data, &size, 0)) {
        EXPECT_EQ(size, 4096);
        played.pcm.insert(played.pcm.end(), block.begin(), block.end());
        played.times.push_back(timestamp);
        continue;
      }
      if (plugin_.IsFinished(inst_) || std::chrono::steady_clock::now() > deadline)
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return played;
  }

  std::u16string Playing() {
    char16_t out[VELMORA_DEVICE_TEXT_CAPACITY] = {};
    plugin_.GetPlayingFile(inst_, out);
    return out;
  }

  capture_test::Plugin plugin_;
  void* inst_ = nullptr;
};

// Sign changes per second of the left channel: twice the tone's frequency.
double Frequency(const std::vector<uint8_t>& pcm, size_t frames) {
  int crossings = 0;
  int16_t last = 0;
  for (size_t i = 0; i < frames; ++i) {
    const int16_t v = static_cast<int16_t>(pcm[4 * i] | (pcm[4 * i + 1] << 8));
    if (i > 0 && ((last < 0) != (v < 0)))
      ++crossings;
    last = v;
  }
  return crossings / 2.0 / (static_cast<double>(frames) / 44100.0);
}

// The whole effect in 4096-byte blocks at the sound's pace, finished at its end; a second Start
// plays it again from the start, and SetPlayingFile picks another effect.
TEST_F(YsoldeTest, PlaysEachEffectWholeFromItsStart) {
  const std::string low = media_test::ToneFile("effect_500.wav", 500, 0.5);
  const std::string high = media_test::ToneFile("effect_2000.wav", 2000, 0.3);
  ASSERT_FALSE(low.empty());
  ASSERT_FALSE(high.empty());
  inst_ = Create(low);
  ASSERT_NE(inst_, nullptr);
  EXPECT_EQ(plugin_.GetSourceType(inst_), 2);
  plugin_.AddSourceFile(inst_, base::UTF8ToUTF16(low).c_str());  // as the adder does: no change
  EXPECT_EQ(Playing(), base::UTF8ToUTF16(low));

  const uint32_t started = base::TickCount();
  Played first = PlayToTheEnd();
  const uint32_t took = base::TickCount() - started;
  // 0.5 s of stereo 16-bit sound: 88200 bytes, in 22 blocks (the last padded with silence).
  EXPECT_EQ(first.times.size(), 22u);
  EXPECT_TRUE(plugin_.IsFinished(inst_));
  EXPECT_GE(took, 450u);  // paced, not all at once
  EXPECT_NEAR(Frequency(first.pcm, 20000), 500, 10);
  for (size_t i = 1; i < first.times.size(); ++i)
    EXPECT_GE(first.times[i], first.times[i - 1]);

  plugin_.Stop(inst_);
  Played again = PlayToTheEnd();
  EXPECT_EQ(again.pcm, first.pcm);

  plugin_.AddSourceFile(inst_, base::UTF8ToUTF16(high).c_str());
  plugin_.Stop(inst_);
  plugin_.SetPlayingFile(inst_, base::UTF8ToUTF16(high).c_str());
  EXPECT_EQ(Playing(), base::UTF8ToUTF16(high));
  Played other = PlayToTheEnd();
  EXPECT_EQ(other.times.size(), 13u);  // 52920 bytes
  EXPECT_NEAR(Frequency(other.pcm, 10000), 2000, 20);
}

TEST_F(YsoldeTest, RefusesWhatDoesNotPlay) {
  EXPECT_EQ(Create(media_test::MediaFile(media_test::Media::kFakeMp4)), nullptr);
  EXPECT_EQ(Create(media_test::MediaFile(media_test::Media::kVideoOnly)), nullptr);
  EXPECT_EQ(Create(picture_test::ScratchFile("missing.wav")), nullptr);
  EXPECT_EQ(plugin_.CreateInstance(nullptr), nullptr);
  // A bad file added later is left out; the good one still plays.
  inst_ = Create(media_test::ToneFile("effect_1000.wav", 1000, 0.1));
  ASSERT_NE(inst_, nullptr);
  const std::u16string fake = base::UTF8ToUTF16(media_test::MediaFile(media_test::Media::kFakeMp4));
  plugin_.AddSourceFile(inst_, fake.c_str());
  plugin_.SetPlayingFile(inst_, fake.c_str());
  EXPECT_NE(Playing(), fake);
  EXPECT_EQ(PlayToTheEnd().times.size(), 5u);
}

}  // namespace
