// Copyright the Velmora authors.
// Tavlin.so loaded from the test program's folder as the engine loads it, playing media made by
// ffmpeg at test time: what each file holds, pictures and sound at the media's pace, the end,
// seeking, pausing and the refusals.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/tick_count.h"
#include "base/utf16.h"
#include "plugins/capture/tests/plugin_loader.h"
#include "plugins/media/tests/media_test_support.h"
#include "plugins/picture/bitmap.h"

namespace {

using media_test::Media;
using media_test::MediaFile;
using picture_test::Pulled;

class TavlinTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(plugin_.Load("Tavlin.so")); }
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

  // Opens |media| into inst_.
  void Open(Media media) {
    const std::string path = MediaFile(media);
    ASSERT_FALSE(path.empty());
    inst_ = Create(path);
    ASSERT_NE(inst_, nullptr);
  }

  // The next sound block, waiting at most 3 s.
  bool PullSound(std::vector<uint8_t>* block, uint32_t* timestamp) {
    block->assign(8192, 0);
    return capture_test::WaitFor(
        [&] {
          uint8_t* data = block->data();
          int32_t size = static_cast<int32_t>(block->size());
          if (!plugin_.GetAudioBuffer(inst_, timestamp, &data, &size, 0))
            return false;
          block->resize(static_cast<size_t>(size));
          return true;
        },
        std::chrono::seconds(3));
  }

  capture_test::Plugin plugin_;
  void* inst_ = nullptr;
};

struct TypeCase {
  const char* name;
  Media media;
  int32_t type;  // 0: creation refused
};

class TavlinTypeTest : public TavlinTest, public ::testing::WithParamInterface<TypeCase> {};

// The source type says what the file really holds; broken and fake files are refused at
// creation.
TEST_P(TavlinTypeTest, AnswersWhatTheFileHolds) {
  const TypeCase& c = GetParam();
  const std::string path = MediaFile(c.media);
  ASSERT_FALSE(path.empty());
  inst_ = Create(path);
  if (c.type == 0) {
    EXPECT_EQ(inst_, nullptr);
    return;
  }
  ASSERT_NE(inst_, nullptr);
  EXPECT_EQ(plugin_.GetSourceType(inst_), c.type);
}

INSTANTIATE_TEST_SUITE_P(Files,
                         TavlinTypeTest,
                         ::testing::Values(TypeCase{"mp4", Media::kMp4, 3},
                                           TypeCase{"webm", Media::kWebm, 3},
                                           TypeCase{"mp3", Media::kMp3, 2},
                                           TypeCase{"wav", Media::kWav, 2},
                                           TypeCase{"video_only", Media::kVideoOnly, 1},
                                           TypeCase{"truncated", Media::kTruncated, 0},
                                           TypeCase{"fake", Media::kFakeMp4, 0}),
                         [](const ::testing::TestParamInfo<TypeCase>& info) {
                           return std::string(info.param.name);
                         });

// Missing files, folders, unknown schemes, unreachable addresses and bad creation lists.
TEST_F(TavlinTest, RefusesMissingFilesAndBadLists) {
  EXPECT_EQ(Create(picture_test::ScratchFile("no-such-file.mp4")), nullptr);
  EXPECT_EQ(Create(picture_test::ScratchFolder()), nullptr);
  EXPECT_EQ(Create("nosuchscheme://host/x"), nullptr);
  EXPECT_EQ(Create("rtmp://127.0.0.1:1/live/key"), nullptr);  // nobody listens there
  EXPECT_EQ(plugin_.CreateInstance(nullptr), nullptr);
  const VelmoraFileList empty = {nullptr, 0};
  EXPECT_EQ(plugin_.CreateInstance(&empty), nullptr);
}

// Pictures at the media's size, 24-bit bottom-up, at the media's pace: what the pictures show
// moves on with the wall clock, and sound comes as whole 4096-byte blocks of the tone.
TEST_F(TavlinTest, PlaysPicturesAndSoundAtTheMediasPace) {
  Open(Media::kMp4);
  EXPECT_EQ(plugin_.GetDuration(inst_, nullptr) / 100, 50);
  EXPECT_TRUE(plugin_.IsSeekable(inst_, nullptr));
  EXPECT_TRUE(plugin_.IsPausable(inst_, nullptr));
  ASSERT_TRUE(plugin_.Start(inst_));
  EXPECT_TRUE(plugin_.IsRunning(inst_));

  uint32_t timestamp = 0;
  Pulled first;
  ASSERT_TRUE(picture_test::PullNext(plugin_, inst_, &timestamp, &first));
  const uint32_t started = base::TickCount();
  EXPECT_EQ(first.bits, 24);
  EXPECT_EQ(first.data.size(), static_cast<size_t>(picture::PaddedStride(media_test::kWidth, 24) *
                                                   media_test::kHeight));
  EXPECT_EQ(media_test::SecondShown(first.data), 0);
  int32_t width = 0, height = 0, rate = 0;
  plugin_.GetVideoFormat(inst_, &width, &height, &rate);
  EXPECT_EQ(width, media_test::kWidth);
  EXPECT_EQ(height, media_test::kHeight);

  // 1.5 s of pictures: about 37 of them, showing second 1 by the end, never second 2.
  int pictures = 0;
  int last_second = 0;
  Pulled got;
  while (static_cast<uint32_t>(base::TickCount() - started) < 1500) {
    if (!picture_test::PullNext(plugin_, inst_, &timestamp, &got, std::chrono::milliseconds(500)))
      break;
    ++pictures;
    const int second = media_test::SecondShown(got.data);
    EXPECT_GE(second, last_second);
    last_second = second;
  }
  EXPECT_EQ(last_second, 1);
  EXPECT_GT(pictures, 25);
  EXPECT_LT(pictures, 50);

  std::vector<uint8_t> block;
  uint32_t sound_time = 0;
  ASSERT_TRUE(PullSound(&block, &sound_time));
  EXPECT_EQ(block.size(), 4096u);
  EXPECT_GT(media_test::Rms(block.data(), 4096), 1000.0);
  EXPECT_GT(plugin_.GetTime(inst_, nullptr), 1000);
  plugin_.Stop(inst_);
  EXPECT_FALSE(plugin_.IsRunning(inst_));
  EXPECT_FALSE(plugin_.GetOneImage(inst_, &timestamp, &got.bits, nullptr, nullptr, 0));
}

std::atomic<int> g_stop_calls{0};
void CountStop() {
  g_stop_calls.fetch_add(1);
}

// The end of a file: finished, the stop callback called; Start plays it again from the beginning.
TEST_F(TavlinTest, EndsWithFinishedAndTheStopCallback) {
  Open(Media::kShortMp4);
  g_stop_calls.store(0);
  plugin_.SetVideoStopCallback(inst_, &CountStop);
  ASSERT_TRUE(plugin_.Start(inst_));
  EXPECT_FALSE(plugin_.IsFinished(inst_));
  ASSERT_TRUE(
      capture_test::WaitFor([&] { return plugin_.IsFinished(inst_); }, std::chrono::seconds(6)));
  EXPECT_EQ(g_stop_calls.load(), 1);
  plugin_.DispatchStopCallback(inst_);
  EXPECT_EQ(g_stop_calls.load(), 2);

  // Start after the end plays the file again from its beginning, as does a new Start after Stop;
  // the reader's place keeps the pictures of the run before from counting as new.
  uint32_t timestamp = base::TickCount();
  Pulled got;
  ASSERT_TRUE(plugin_.Start(inst_));
  EXPECT_FALSE(plugin_.IsFinished(inst_));
  ASSERT_TRUE(picture_test::PullNext(plugin_, inst_, &timestamp, &got));
  EXPECT_EQ(media_test::SecondShown(got.data), 0);
  plugin_.Stop(inst_);
  timestamp = base::TickCount();
  ASSERT_TRUE(plugin_.Start(inst_));
  EXPECT_FALSE(plugin_.IsFinished(inst_));
  ASSERT_TRUE(picture_test::PullNext(plugin_, inst_, &timestamp, &got));
  EXPECT_EQ(media_test::SecondShown(got.data), 0);
}

// A seek to 3 s gives pictures of the fourth second; a paused source delivers nothing new.
TEST_F(TavlinTest, SeeksAndPauses) {
  Open(Media::kMp4);
  ASSERT_TRUE(plugin_.Start(inst_));
  uint32_t timestamp = 0;
  Pulled got;
  ASSERT_TRUE(picture_test::PullNext(plugin_, inst_, &timestamp, &got));
  plugin_.SetTime(inst_, nullptr, 3000);
  const uint32_t sought = base::TickCount();
  bool seen = false;
  for (int i = 0; i < 50 && !seen; ++i) {
    ASSERT_TRUE(picture_test::PullNext(plugin_, inst_, &timestamp, &got));
    if (static_cast<int32_t>(timestamp - sought) > 0)
      seen = true;
  }
  ASSERT_TRUE(seen);
  EXPECT_EQ(media_test::SecondShown(got.data), 3);
  EXPECT_GE(plugin_.GetTime(inst_, nullptr), 3000);

  plugin_.Pause(inst_, nullptr);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const int32_t paused_at = plugin_.GetTime(inst_, nullptr);
  while (picture_test::PullNext(plugin_, inst_, &timestamp, &got, std::chrono::milliseconds(100))) {
  }
  EXPECT_FALSE(
      picture_test::PullNext(plugin_, inst_, &timestamp, &got, std::chrono::milliseconds(300)));
  EXPECT_EQ(plugin_.GetTime(inst_, nullptr), paused_at);
  plugin_.Pause(inst_, nullptr);  // plays on
  EXPECT_TRUE(picture_test::PullNext(plugin_, inst_, &timestamp, &got));
}

// A size given by SetVideoFormat before Start is the size of the pictures.
TEST_F(TavlinTest, ScalesToTheRequestedSize) {
  Open(Media::kWebm);
  plugin_.SetVideoFormat(inst_, 32, 24, 25);
  ASSERT_TRUE(plugin_.Start(inst_));
  uint32_t timestamp = 0;
  Pulled got;
  ASSERT_TRUE(picture_test::PullNext(plugin_, inst_, &timestamp, &got));
  EXPECT_EQ(got.data.size(), static_cast<size_t>(picture::PaddedStride(32, 24) * 24));
  int32_t width = 0, height = 0, rate = 0;
  plugin_.GetVideoFormat(inst_, &width, &height, &rate);
  EXPECT_EQ(width, 32);
  EXPECT_EQ(height, 24);
}

// A file with sound only delivers 4096-byte blocks of it and no picture.
TEST_F(TavlinTest, SoundOnlyFileDeliversBlocks) {
  Open(Media::kMp3);
  ASSERT_TRUE(plugin_.Start(inst_));
  int32_t rate = 0, bits = 0, channels = 0;
  plugin_.GetAudioFormat(inst_, &rate, &bits, &channels);
  EXPECT_EQ(rate, 44100);
  EXPECT_EQ(bits, 16);
  EXPECT_EQ(channels, 2);
  std::vector<uint8_t> block;
  uint32_t timestamp = 0;
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(PullSound(&block, &timestamp));
    EXPECT_EQ(block.size(), 4096u);
  }
  EXPECT_GT(media_test::Rms(block.data(), 4096), 1000.0);
  uint32_t picture_time = 0;
  Pulled got;
  EXPECT_FALSE(
      picture_test::PullNext(plugin_, inst_, &picture_time, &got, std::chrono::milliseconds(200)));
}

}  // namespace
