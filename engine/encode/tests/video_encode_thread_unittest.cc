// Copyright the Velmora authors.
// CVideoEncodeThread over a ring the test fills: header hand-off, key frames by picture time,
// pictures it cannot use, bit-rate changes.

#include "engine/encode/video_encode_thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "base/frame_ring.h"
#include "engine/output/flv_write_thread.h"
#include "engine/testing/wait_for.h"

namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 48;

// A recorder that is never started: the test takes the packets out of its queue.
class SinkRecorder : public CFlvWriteThread {
 public:
  using CFlvWriteThread::QueueEntry;
  using CFlvWriteThread::TakeVideo;
};

struct Unit {
  uint32_t timestamp;
  bool key_frame;
};

class VideoEncodeThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sink_.SetVideoInfo(kWidth, kHeight, 15);
    ring_ = std::make_unique<CFrameRing>(15, kWidth * kHeight * 4);
  }
  void TearDown() override {
    if (thread_) {
      thread_->Stop();
      thread_->Join();
    }
  }

  static VideoEncodeFormat Format(int encode_width,
                                  int encode_height,
                                  int interval_s,
                                  bool average_bitrate) {
    VideoEncodeFormat format;
    format.output_width = kWidth;
    format.output_height = kHeight;
    format.encode_width = encode_width;
    format.encode_height = encode_height;
    format.keyframe_interval_s = interval_s;
    format.bitrate_kbps = 300;
    format.average_bitrate = average_bitrate;
    return format;
  }

  void Create(int interval_s,
              bool average_bitrate,
              int encode_width = kWidth,
              int encode_height = kHeight) {
    // No age limit on the test's ring, so pictures can carry made-up times.
    thread_ = std::make_unique<CVideoEncodeThread>(
        ring_.get(), std::vector<IPacketSink*>{&sink_},
        Format(encode_width, encode_height, interval_s, average_bitrate), /*max_age_ms=*/0);
    thread_->Start();
  }

  void WritePicture(uint32_t t, int seed) {
    std::vector<uint8_t> picture(kWidth * kHeight * 3);
    for (size_t i = 0; i < picture.size(); ++i)
      picture[i] = static_cast<uint8_t>((i / 3 + i * seed) & 0xFF);
    ring_->Write(t, 24, picture.data(), static_cast<int>(picture.size()));
  }

  // Collects units until none arrived for |quiet_ms| (bounded by 10 s).
  std::vector<Unit> Drain(int quiet_ms = 300) {
    std::vector<Unit> units;
    auto last = std::chrono::steady_clock::now();
    auto deadline = last + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      SinkRecorder::QueueEntry entry;
      if (sink_.TakeVideo(&entry)) {
        units.push_back({entry.timestamp, entry.key_frame});
        last = std::chrono::steady_clock::now();
        continue;
      }
      if (std::chrono::steady_clock::now() - last > std::chrono::milliseconds(quiet_ms))
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return units;
  }

  SinkRecorder sink_;
  std::unique_ptr<CFrameRing> ring_;
  std::unique_ptr<CVideoEncodeThread> thread_;
};

class VideoEncodeKeyFrameTest : public VideoEncodeThreadTest,
                                public ::testing::WithParamInterface<int> {};

// Interval 1 s: key frames at the first picture and one second of picture time later; interval
// 0: only x264's own first IDR picture.
TEST_P(VideoEncodeKeyFrameTest, KeyFramesEveryIntervalOfPictureTime) {
  const int interval = GetParam();
  Create(interval, false);
  for (int i = 0; i < 15; ++i)
    WritePicture(1000 + 100 * i, i);
  std::vector<Unit> units = Drain();
  ASSERT_GE(units.size(), 10u);
  EXPECT_TRUE(sink_.HasSps());
  EXPECT_EQ(units.front().timestamp, 1000u);
  for (const Unit& unit : units) {
    bool expected = unit.timestamp == 1000 || (interval == 1 && unit.timestamp == 2000);
    EXPECT_EQ(unit.key_frame, expected) << "time " << unit.timestamp;
  }
}

INSTANTIATE_TEST_SUITE_P(Intervals, VideoEncodeKeyFrameTest, ::testing::Values(1, 0));

TEST_F(VideoEncodeThreadTest, EncodesWithoutSinks) {
  thread_ = std::make_unique<CVideoEncodeThread>(ring_.get(), std::vector<IPacketSink*>{},
                                                 Format(kWidth, kHeight, 1, false), 0);
  thread_->Start();
  for (int i = 0; i < 4; ++i)
    WritePicture(1000 + 66 * i, i);
  EXPECT_TRUE(WaitFor([&] { return thread_->items_taken() == 4; }));
  EXPECT_EQ(thread_->open_count(), 1);
  EXPECT_FALSE(sink_.HasSps());
}

TEST_F(VideoEncodeThreadTest, ResizesToTheEncodeSize) {
  Create(1, false, 32, 24);
  for (int i = 0; i < 6; ++i)
    WritePicture(1000 + 66 * i, i);
  std::vector<Unit> units = Drain();
  EXPECT_FALSE(units.empty());
  // Pictures in an unknown format are dropped.
  std::vector<uint8_t> odd(kWidth * kHeight * 2, 1);
  ring_->Write(5000, 16, odd.data(), static_cast<int>(odd.size()));
  EXPECT_TRUE(Drain(200).empty());
}

TEST_F(VideoEncodeThreadTest, BitRateChangeReopensAndStartsWithAnIdrPicture) {
  Create(10, true);
  uint32_t t = 1000;
  for (int i = 0; i < 8; ++i, t += 66)
    WritePicture(t, i);
  std::vector<Unit> before = Drain();
  ASSERT_FALSE(before.empty());
  EXPECT_EQ(thread_->open_count(), 1);

  thread_->ChangeBitRate(300);  // the rate in use: nothing happens
  EXPECT_EQ(thread_->open_count(), 1);
  thread_->ChangeBitRate(880);
  EXPECT_EQ(thread_->open_count(), 2);
  EXPECT_EQ(thread_->bitrate_kbps(), 880);

  for (int i = 0; i < 8; ++i, t += 66)
    WritePicture(t, i + 8);
  std::vector<Unit> after = Drain();
  ASSERT_GE(after.size(), 2u);
  EXPECT_TRUE(after.front().key_frame);
  EXPECT_FALSE(after[1].key_frame);
}

// The output's back channel: an adapted rate reconfigures x264 without re-opening it or forcing
// a key frame, never above the set rate; a key frame asked for comes at once; the host's own rate
// change re-opens as before and replaces the adapted rate.
TEST_F(VideoEncodeThreadTest, OutputAsksForAKeyFrameAndAdaptsTheRateWithoutReopening) {
  Create(10, true);
  uint32_t t = 1000;
  for (int i = 0; i < 6; ++i, t += 66)
    WritePicture(t, i);
  ASSERT_FALSE(Drain().empty());
  IVideoEncoderControl* control = thread_.get();

  control->AdaptBitRate(120);
  for (int i = 0; i < 6; ++i, t += 66)
    WritePicture(t, i + 6);
  std::vector<Unit> adapted = Drain();
  ASSERT_FALSE(adapted.empty());
  for (const Unit& unit : adapted)
    EXPECT_FALSE(unit.key_frame) << "time " << unit.timestamp;
  EXPECT_EQ(thread_->encoding_kbps(), 120);
  EXPECT_EQ(thread_->reconfig_count(), 1);
  EXPECT_EQ(thread_->open_count(), 1);
  EXPECT_EQ(control->target_kbps(), 300);

  control->AdaptBitRate(5000);  // above the set rate: the set rate
  control->RequestKeyFrame();
  for (int i = 0; i < 6; ++i, t += 66)
    WritePicture(t, i + 12);
  std::vector<Unit> asked = Drain();
  int key_frames = 0;
  for (const Unit& unit : asked)
    key_frames += unit.key_frame ? 1 : 0;
  EXPECT_EQ(key_frames, 1);
  EXPECT_EQ(thread_->encoding_kbps(), 300);

  thread_->ChangeBitRate(880);
  EXPECT_EQ(thread_->open_count(), 2);
  EXPECT_EQ(thread_->encoding_kbps(), 880);
  EXPECT_EQ(control->target_kbps(), 880);
}

// At constant quality (recording) an adapted rate is ignored.
TEST_F(VideoEncodeThreadTest, ConstantQualityIgnoresAnAdaptedRate) {
  Create(10, false);
  thread_->AdaptBitRate(120);
  for (int i = 0; i < 4; ++i)
    WritePicture(1000 + 66 * i, i);
  ASSERT_FALSE(Drain().empty());
  EXPECT_EQ(thread_->reconfig_count(), 0);
}

}  // namespace
