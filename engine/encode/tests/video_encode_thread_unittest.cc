// Copyright the Velmora authors.
// CVideoEncodeThread over a ring the test fills: header hand-off, key frames by picture time,
// oversized pictures, bit-rate changes.

#include "engine/encode/video_encode_thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "base/frame_ring.h"
#include "engine/output/flv_write_thread.h"

namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 48;

// Reads the test's ring without an age limit, so pictures can carry made-up times.
class AgelessReader : public IFrameReader {
 public:
  explicit AgelessReader(CFrameRing* ring) : ring_(ring) {}
  bool ReadFrame(uint32_t* timestamp,
                 int* format,
                 uint8_t* buffer,
                 int* size,
                 uint32_t after,
                 uint32_t) override {
    return ring_->Read(timestamp, format, buffer, size, after, 0);
  }
  void AddListener(base::SimpleThread* reader) override { ring_->AddListener(reader); }
  void RemoveListener(base::SimpleThread* reader) override { ring_->RemoveListener(reader); }

 private:
  CFrameRing* ring_;
};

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

  void Create(int interval_s,
              bool average_bitrate,
              int encode_width = kWidth,
              int encode_height = kHeight) {
    thread_ = std::make_unique<CVideoEncodeThread>(std::make_unique<AgelessReader>(ring_.get()),
                                                   kWidth, kHeight, encode_width, encode_height, 15,
                                                   interval_s, 300, average_bitrate);
    thread_->AttachRecorder(&sink_);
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
  thread_ =
      std::make_unique<CVideoEncodeThread>(std::make_unique<AgelessReader>(ring_.get()), kWidth,
                                           kHeight, kWidth, kHeight, 15, 1, 300, false);
  thread_->Start();
  for (int i = 0; i < 4; ++i)
    WritePicture(1000 + 66 * i, i);
  for (int i = 0; i < 200 && thread_->open_count() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(thread_->open_count(), 1);
  // A recorder attached later gets the headers at once.
  for (int i = 0; i < 200 && !sink_.HasSps(); ++i) {
    thread_->AttachRecorder(&sink_);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(sink_.HasSps());
}

TEST_F(VideoEncodeThreadTest, OversizedPictureGrowsTheBufferAndIsSkipped) {
  Create(1, false);
  std::vector<uint8_t> big(kWidth * kHeight * 4 + 1000, 0x40);
  ring_->Write(1000, 24, big.data(), static_cast<int>(big.size()));
  WritePicture(1100, 1);
  WritePicture(1200, 2);
  WritePicture(1300, 3);
  WritePicture(1400, 4);
  std::vector<Unit> units = Drain();
  ASSERT_FALSE(units.empty());
  EXPECT_EQ(units.front().timestamp, 1100u);
  EXPECT_TRUE(units.front().key_frame);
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

}  // namespace
