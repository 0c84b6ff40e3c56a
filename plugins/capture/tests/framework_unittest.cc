// Copyright the Velmora authors.
// The capture framework's policies and buffer stores, driven directly: pacing, the timestamp
// counter, the audio queue, and the grabber callbacks fed with synthetic GStreamer samples.

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "base/tick_count.h"
#include "plugins/capture/audio_graph.h"
#include "plugins/capture/camera_pacing.h"
#include "plugins/capture/color_settings.h"
#include "plugins/capture/gst_support.h"
#include "plugins/capture/my_queue.h"
#include "plugins/capture/tests/plugin_loader.h"
#include "plugins/capture/timestamp_marker.h"
#include "plugins/capture/video_graph.h"

namespace capture {
namespace {

// Frame arrival times of a camera at |fps| for |seconds|, run through a fresh schedule.
int StoredFrames(int fps, bool pacing, int rate, int seconds, uint32_t start_ms) {
  CCameraPacing schedule;
  int stored = 0;
  const int interval = rate > 0 ? 1000 / rate : 0;
  for (int frame = 0; frame < fps * seconds; ++frame) {
    const uint32_t arrival = start_ms + static_cast<uint32_t>(frame * 1000 / fps);
    if (schedule.Admit(arrival, pacing, interval))
      ++stored;
  }
  return stored;
}

TEST(CameraPacingTest, StoresTheRequestedShareOfFrames) {
  struct Case {
    int fps;
    bool pacing;
    int rate;
    uint32_t start_ms;
    int expected;
  } cases[] = {
      {30, true, 10, 1000, 30},                // about every third frame
      {30, true, 0, 1000, 90},                 // rate 0: nothing dropped
      {30, false, 10, 1000, 90},               // pacing off
      {30, true, 15, 1000, 45},                // 66 ms interval: every other frame
      {30, true, 10, 0xFFFFFFFFu - 1500, 30},  // across the tick count's wrap
      {10, true, 30, 1000, 30},                // a slower camera than the rate: all frames
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StoredFrames(c.fps, c.pacing, c.rate, 3, c.start_ms), c.expected)
        << c.fps << " fps, rate " << c.rate << ", start " << c.start_ms;
  }
}

TEST(CameraPacingTest, FirstFrameAlwaysStoredAndALateCameraCatchesUp) {
  CCameraPacing schedule;
  EXPECT_TRUE(schedule.Admit(500, true, 100));
  EXPECT_FALSE(schedule.Admit(530, true, 100));
  EXPECT_TRUE(schedule.Admit(600, true, 100));
  // After a 1 s gap each frame is due: the schedule moves on one interval per stored frame.
  EXPECT_TRUE(schedule.Admit(1600, true, 100));
  EXPECT_TRUE(schedule.Admit(1633, true, 100));
  EXPECT_TRUE(schedule.Admit(1666, true, 100));
}

TEST(TimestampMarkerTest, CounterClosesOnThe202ndBufferAndOnlyWhileFlagged) {
  bool flag = false;
  EXPECT_FALSE(StepTimestampCounter(&flag));
  EXPECT_EQ(TimestampCounterValue(), 0);
  flag = true;
  for (int i = 1; i <= 201; ++i)
    ASSERT_FALSE(StepTimestampCounter(&flag)) << i;
  EXPECT_EQ(TimestampCounterValue(), 201);
  EXPECT_TRUE(StepTimestampCounter(&flag));
  EXPECT_FALSE(flag);
  EXPECT_EQ(TimestampCounterValue(), 0);
}

TEST(TimestampMarkerTest, FileIsEmptyAndAReplacedFileIsClosed) {
  const std::string first = capture_test::ScratchPath("marker1");
  const std::string second = capture_test::ScratchPath("marker2");
  CTimestampMarker marker;
  marker.SetFile(true, &first);
  EXPECT_EQ(capture_test::OpenDescriptorsOf(first), 1);
  marker.SetFile(true, &second);
  EXPECT_EQ(capture_test::OpenDescriptorsOf(first), 0);
  EXPECT_EQ(capture_test::OpenDescriptorsOf(second), 1);
  for (int i = 0; i < 201; ++i)
    marker.Step();
  EXPECT_TRUE(marker.file_open());
  marker.Step();
  EXPECT_FALSE(marker.file_open());
  EXPECT_EQ(capture_test::OpenDescriptorsOf(second), 0);
  std::remove(first.c_str());
  std::remove(second.c_str());
}

TEST(MyQueueTest, KeepsTheFiveNewestInOrder) {
  CMyQueue queue(4);
  EXPECT_EQ(queue.slot_size(), 104);
  uint32_t t = 0;
  int length = 0;
  const uint8_t* data = nullptr;
  EXPECT_FALSE(queue.Pop(&t, &length, &data));
  for (uint8_t i = 1; i <= 6; ++i) {
    const uint8_t bytes[4] = {i, i, i, i};
    ASSERT_TRUE(queue.Push(100u * i, bytes, 4));
  }
  EXPECT_EQ(queue.filled(), 5);
  for (uint8_t i = 2; i <= 6; ++i) {
    ASSERT_TRUE(queue.Pop(&t, &length, &data));
    EXPECT_EQ(t, 100u * i);
    EXPECT_EQ(length, 4);
    EXPECT_EQ(data[3], i);
  }
  EXPECT_FALSE(queue.Pop(&t, &length, &data));
  std::vector<uint8_t> big(200);
  EXPECT_FALSE(queue.Push(1, big.data(), 200));  // larger than a slot
  EXPECT_FALSE(queue.Push(1, nullptr, 4));
}

class AudioCallbackTest : public ::testing::Test {
 protected:
  // Pushes a block of |length| bytes of |value|, 2 ms apart so that stamps differ.
  void Push(int length, uint8_t value) {
    std::vector<uint8_t> bytes(static_cast<size_t>(length), value);
    callback_.BufferCB(bytes.data(), length);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }

  DSAudioCallback callback_;
};

TEST_F(AudioCallbackTest, PopRules) {
  uint8_t out[16];
  std::memset(out, 0xEE, sizeof(out));
  int size = sizeof(out);
  uint32_t ts = 7;
  EXPECT_FALSE(callback_.TakeBuffer(base::TickCount(), &ts, out, &size, 0));  // nothing yet
  EXPECT_EQ(out[0], 0xEE);
  EXPECT_EQ(ts, 7u);
  for (uint8_t v = 1; v <= 6; ++v)
    Push(8, v);
  EXPECT_EQ(callback_.queued(), 5);  // six without a pull: the five newest
  size = sizeof(out);
  ASSERT_TRUE(callback_.TakeBuffer(base::TickCount(), &ts, out, &size, 0));
  EXPECT_EQ(out[0], 2);
  EXPECT_EQ(size, 8);
  const uint32_t second = ts;
  // One byte too small: false, the exact length, and the block is gone.
  size = 7;
  EXPECT_FALSE(callback_.TakeBuffer(base::TickCount(), &ts, out, &size, 0));
  EXPECT_EQ(size, 8);
  EXPECT_GT(ts, second);
  size = sizeof(out);
  ASSERT_TRUE(callback_.TakeBuffer(base::TickCount(), &ts, out, &size, 0));
  EXPECT_EQ(out[0], 4);
  // With a maximum age, stale blocks are popped and dropped; nothing fresh: false, and the time
  // names the last block dropped.
  size = sizeof(out);
  EXPECT_FALSE(callback_.TakeBuffer(base::TickCount() + 10000, &ts, out, &size, 500));
  EXPECT_EQ(callback_.queued(), 0);
  // Maximum age 0: the oldest, however old.
  Push(8, 9);
  Push(8, 10);
  size = sizeof(out);
  ASSERT_TRUE(callback_.TakeBuffer(base::TickCount() + 100000, &ts, out, &size, 0));
  EXPECT_EQ(out[0], 9);
}

TEST_F(AudioCallbackTest, ANewBlockLengthStartsANewQueue) {
  Push(8, 1);
  Push(8, 2);
  Push(12, 3);
  EXPECT_EQ(callback_.queued(), 1);
  uint8_t out[16];
  int size = sizeof(out);
  uint32_t ts = 0;
  ASSERT_TRUE(callback_.TakeBuffer(base::TickCount(), &ts, out, &size, 0));
  EXPECT_EQ(size, 12);
  EXPECT_EQ(out[0], 3);
}

// A BGR sample of |width| x |height|, rows top-down with GStreamer's stride (4-byte rounded);
// the byte at row r, column c, channel k is r * 16 + c * 3 + k + 1.
GstSample* BgrSample(int width, int height) {
  GstVideoInfo info;
  gst_video_info_set_format(&info, GST_VIDEO_FORMAT_BGR, width, height);
  GstBuffer* buffer = gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&info), nullptr);
  GstMapInfo map;
  gst_buffer_map(buffer, &map, GST_MAP_WRITE);
  std::memset(map.data, 0xFF, map.size);
  const int stride = GST_VIDEO_INFO_PLANE_STRIDE(&info, 0);
  for (int r = 0; r < height; ++r) {
    for (int c = 0; c < width * 3; ++c)
      map.data[r * stride + c] = static_cast<uint8_t>(r * 16 + c + 1);
  }
  gst_buffer_unmap(buffer, &map);
  GstCaps* caps = gst_video_info_to_caps(&info);
  GstSample* sample = gst_sample_new(buffer, caps, nullptr, nullptr);
  gst_caps_unref(caps);
  gst_buffer_unref(buffer);
  return sample;
}

class CameraCallbackTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(EnsureGstInitialized()); }

  void Deliver(int width, int height) {
    GstSample* sample = BgrSample(width, height);
    callback_.SampleCB(sample);
    gst_sample_unref(sample);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }

  DSCameraCallback callback_;
};

TEST_F(CameraCallbackTest, TurnsPicturesBottomUpWithRowsPaddedToFourBytes) {
  Deliver(3, 2);  // 9 bytes a row, padded to 12
  EXPECT_EQ(callback_.frame_size(), 24);
  std::vector<uint8_t> out(24, 0xEE);
  int size = 24;
  uint32_t ts = 0;
  ASSERT_TRUE(callback_.ReadPicture(base::TickCount(), &ts, out.data(), &size, 0));
  EXPECT_EQ(size, 24);
  // Memory row 0 is picture row 1; padding bytes are zero.
  const std::vector<uint8_t> expected = {17, 18, 19, 20, 21, 22, 23, 24, 25, 0, 0, 0,
                                         1,  2,  3,  4,  5,  6,  7,  8,  9,  0, 0, 0};
  EXPECT_EQ(out, expected);
}

TEST_F(CameraCallbackTest, PullRules) {
  std::vector<uint8_t> out(64);
  int size = 64;
  uint32_t ts = 0;
  EXPECT_FALSE(callback_.ReadPicture(base::TickCount(), &ts, out.data(), &size, 0));  // no ring
  for (int i = 0; i < 3; ++i)
    Deliver(4, 2);  // 12 bytes a row, 24 a picture
  // The oldest newer than 0, then each newer one; equal to the newest: nothing.
  std::vector<uint32_t> stamps;
  ts = 0;
  for (;;) {
    size = 64;
    if (!callback_.ReadPicture(base::TickCount(), &ts, out.data(), &size, 0))
      break;
    stamps.push_back(ts);
  }
  ASSERT_EQ(stamps.size(), 3u);
  EXPECT_LT(stamps[0], stamps[1]);
  EXPECT_LT(stamps[1], stamps[2]);
  // One byte too small: false, the exact size, and the time names the picture.
  ts = stamps[0];
  size = 23;
  EXPECT_FALSE(callback_.ReadPicture(base::TickCount(), &ts, out.data(), &size, 0));
  EXPECT_EQ(size, 24);
  EXPECT_EQ(ts, stamps[1]);
  size = 64;
  ASSERT_TRUE(callback_.ReadPicture(base::TickCount(), &ts, out.data(), &size, 0));
  EXPECT_EQ(ts, stamps[2]);
  // Maximum age 0: the oldest however old; with an age limit nothing fresh is left, and the
  // caller's time moves past the stale pictures.
  ts = 0;
  size = 64;
  ASSERT_TRUE(callback_.ReadPicture(base::TickCount() + 100000, &ts, out.data(), &size, 0));
  EXPECT_EQ(ts, stamps[0]);
  ts = 0;
  EXPECT_FALSE(callback_.ReadPicture(base::TickCount() + 100000, &ts, out.data(), &size, 500));
  EXPECT_EQ(ts, stamps[2]);
}

// The ring is replaced whenever the picture size changes while a reader keeps pulling on
// another thread: the reader never sees freed storage (AddressSanitizer) or a race
// (ThreadSanitizer), and every picture it gets has one of the two sizes.
TEST_F(CameraCallbackTest, RingReplacementWithAConcurrentReader) {
  std::atomic<bool> done{false};
  std::atomic<int> bad{0};
  std::thread reader([&] {
    std::vector<uint8_t> out(1024);
    uint32_t ts = 0;
    while (!done.load()) {
      int size = static_cast<int>(out.size());
      if (callback_.ReadPicture(base::TickCount(), &ts, out.data(), &size, 0) && size != 24 &&
          size != 96)
        bad.fetch_add(1);
    }
  });
  for (int i = 0; i < 400; ++i) {
    GstSample* sample = i % 2 ? BgrSample(4, 2) : BgrSample(8, 4);
    callback_.SampleCB(sample);
    gst_sample_unref(sample);
  }
  done.store(true);
  reader.join();
  EXPECT_EQ(bad.load(), 0);
}

// A control set that answers from a table and logs every Set.
class FakeControls : public DSPropertyControl {
 public:
  FakeControls(int count, std::vector<int> readable) : count_(count), readable_(readable) {}
  bool Get(int property, int32_t* value, int32_t* flags) override {
    if (std::find(readable_.begin(), readable_.end(), property) == readable_.end())
      return false;
    *value = 100 + property;
    *flags = kFlagsManual;
    return true;
  }
  bool Set(int property, int32_t value, int32_t flags) override {
    if (property < 0 || property >= count_)
      return false;
    sets.push_back({property, value, flags});
    return true;
  }
  std::vector<std::array<int32_t, 3>> sets;

 private:
  const int count_;
  const std::vector<int> readable_;
};

TEST(ColorSettingsTest, ReadFillsUnreadablePairsWithMinusOne) {
  FakeControls picture(10, {0, 1, 9});
  FakeControls camera(7, {3});
  uint8_t bytes[kColorRecordBytes];
  ASSERT_TRUE(ReadColorRecord(&picture, &camera, bytes));
  int32_t pairs[34];
  std::memcpy(pairs, bytes, sizeof(pairs));
  EXPECT_EQ(pairs[0], 100);  // brightness
  EXPECT_EQ(pairs[1], kFlagsManual);
  EXPECT_EQ(pairs[2], 101);  // contrast
  EXPECT_EQ(pairs[4], -1);   // hue unreadable
  EXPECT_EQ(pairs[5], -1);
  EXPECT_EQ(pairs[18], 109);  // gain
  EXPECT_EQ(pairs[26], 103);  // zoom
  EXPECT_EQ(pairs[20], -1);   // pan unreadable
  // Without camera controls there is no record, and nothing is written.
  std::memset(bytes, 0xAB, sizeof(bytes));
  EXPECT_FALSE(ReadColorRecord(&picture, nullptr, bytes));
  EXPECT_EQ(bytes[0], 0xAB);
}

TEST(ColorSettingsTest, ApplySetsContrastBeforeBrightnessThenTheCameraControls) {
  int32_t pairs[34];
  for (int i = 0; i < 34; ++i)
    pairs[i] = i % 2 ? kFlagsManual : 1000 + i / 2;
  FakeControls picture(10, {});
  FakeControls camera(7, {});
  uint8_t bytes[kColorRecordBytes];
  std::memcpy(bytes, pairs, sizeof(bytes));
  ASSERT_TRUE(ApplyColorRecord(&picture, &camera, bytes));
  std::vector<int> order;
  for (const auto& set : picture.sets)
    order.push_back(set[0]);
  EXPECT_EQ(order, std::vector<int>({1, 0, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(picture.sets[0][1], 1001);  // contrast's value
  ASSERT_EQ(camera.sets.size(), 7u);
  EXPECT_EQ(camera.sets[3][1], 1013);  // zoom from pair 13
  // No camera controls: false, but the picture settings are applied.
  FakeControls picture_only(10, {});
  EXPECT_FALSE(ApplyColorRecord(&picture_only, nullptr, bytes));
  EXPECT_EQ(picture_only.sets.size(), 10u);
  EXPECT_FALSE(ApplyColorRecord(nullptr, &camera, bytes));
}

TEST(VideoFormatsTest, ListsKnownSubtypesWithFixedSizesInDeviceOrder) {
  ASSERT_TRUE(EnsureGstInitialized());
  CapsPtr caps(
      gst_caps_from_string("video/x-raw, format=YUY2, width=640, height=480; "
                           "image/jpeg, width=1280, height=720; "
                           "video/x-raw, format=I420, width=320, height=240; "
                           "video/x-raw, format={ BGR, YUY2, NV12 }, width=160, height=120; "
                           "video/x-raw, format=BGR, width=[ 1, 100 ], height=[ 1, 100 ]; "
                           "video/x-raw, format=YUY2, width=640, height=480"));
  ASSERT_TRUE(caps);
  std::vector<VideoFormatEntry> formats = ListVideoFormats(caps.get());
  std::vector<std::tuple<std::u16string, int, int>> got;
  for (const VideoFormatEntry& f : formats)
    got.emplace_back(f.name, f.width, f.height);
  const std::vector<std::tuple<std::u16string, int, int>> expected = {{u"YUY2", 640, 480},
                                                                      {u"MJPG", 1280, 720},
                                                                      {u"RGB24", 160, 120},
                                                                      {u"YUY2", 160, 120},
                                                                      {u"YUY2", 640, 480}};
  EXPECT_EQ(got, expected);
}

}  // namespace
}  // namespace capture
