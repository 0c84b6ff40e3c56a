// Copyright the Velmora authors.
// The camera plug-in's grabber callback (CameraPictureStore) fed with synthetic GStreamer
// samples, and the capture format list of a device's caps.

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "base/tick_count.h"
#include "plugins/capture/tests/plugin_loader.h"
#include "plugins/capture/video_graph.h"
#include "plugins/common/gst_support.h"

namespace capture {
namespace {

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

class CameraPictureStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(gst::EnsureGstInitialized()); }

  // Hands the store a picture. A picture is stamped with the tick count at arrival; waiting for
  // the next tick gives the next picture a later stamp.
  void Deliver(int width, int height) {
    GstSample* sample = BgrSample(width, height);
    store_.SampleCB(sample);
    gst_sample_unref(sample);
    const uint32_t stamped_by = base::TickCount();
    ASSERT_TRUE(capture_test::WaitFor([&] { return base::TickCount() != stamped_by; }));
  }

  CameraPictureStore store_;
};

TEST_F(CameraPictureStoreTest, TurnsPicturesBottomUpWithRowsPaddedToFourBytes) {
  Deliver(3, 2);  // 9 bytes a row, padded to 12
  EXPECT_EQ(store_.frame_size(), 24);
  std::vector<uint8_t> out(24, 0xEE);
  int size = 24;
  uint32_t ts = 0;
  ASSERT_TRUE(store_.ReadPicture(base::TickCount(), &ts, out.data(), &size, 0));
  EXPECT_EQ(size, 24);
  // Memory row 0 is picture row 1; padding bytes are zero.
  const std::vector<uint8_t> expected = {17, 18, 19, 20, 21, 22, 23, 24, 25, 0, 0, 0,
                                         1,  2,  3,  4,  5,  6,  7,  8,  9,  0, 0, 0};
  EXPECT_EQ(out, expected);
}

TEST_F(CameraPictureStoreTest, PullRules) {
  std::vector<uint8_t> out(64);
  int size = 64;
  uint32_t ts = 0;
  EXPECT_FALSE(store_.ReadPicture(base::TickCount(), &ts, out.data(), &size, 0));  // no ring
  for (int i = 0; i < 3; ++i)
    Deliver(4, 2);  // 12 bytes a row, 24 a picture
  // The oldest newer than 0, then each newer one; equal to the newest: nothing.
  std::vector<uint32_t> stamps;
  ts = 0;
  for (;;) {
    size = 64;
    if (!store_.ReadPicture(base::TickCount(), &ts, out.data(), &size, 0))
      break;
    stamps.push_back(ts);
  }
  ASSERT_EQ(stamps.size(), 3u);
  EXPECT_LT(stamps[0], stamps[1]);
  EXPECT_LT(stamps[1], stamps[2]);
  // One byte too small: false, the exact size, and the time names the picture.
  ts = stamps[0];
  size = 23;
  EXPECT_FALSE(store_.ReadPicture(base::TickCount(), &ts, out.data(), &size, 0));
  EXPECT_EQ(size, 24);
  EXPECT_EQ(ts, stamps[1]);
  size = 64;
  ASSERT_TRUE(store_.ReadPicture(base::TickCount(), &ts, out.data(), &size, 0));
  EXPECT_EQ(ts, stamps[2]);
  // Maximum age 0: the oldest however old; with an age limit nothing fresh is left, and the
  // caller's time moves past the stale pictures.
  ts = 0;
  size = 64;
  ASSERT_TRUE(store_.ReadPicture(base::TickCount() + 100000, &ts, out.data(), &size, 0));
  EXPECT_EQ(ts, stamps[0]);
  ts = 0;
  EXPECT_FALSE(store_.ReadPicture(base::TickCount() + 100000, &ts, out.data(), &size, 500));
  EXPECT_EQ(ts, stamps[2]);
}

// The ring is replaced whenever the picture size changes while a reader keeps pulling on
// another thread: the reader never sees freed storage (AddressSanitizer) or a race
// (ThreadSanitizer), and every picture it gets has one of the two sizes.
TEST_F(CameraPictureStoreTest, RingReplacementWithAConcurrentReader) {
  std::atomic<bool> started{false};
  std::atomic<bool> done{false};
  std::atomic<int> read{0};
  std::atomic<int> bad{0};
  std::thread reader([&] {
    std::vector<uint8_t> out(1024);
    started.store(true);
    while (!done.load()) {
      uint32_t ts = 0;  // any picture in the ring
      int size = static_cast<int>(out.size());
      if (store_.ReadPicture(base::TickCount(), &ts, out.data(), &size, 0)) {
        read.fetch_add(1);
        if (size != 24 && size != 96)
          bad.fetch_add(1);
      }
    }
  });
  ASSERT_TRUE(capture_test::WaitFor([&] { return started.load(); }));
  for (int i = 0; i < 400; ++i) {
    GstSample* sample = i % 2 ? BgrSample(4, 2) : BgrSample(8, 4);
    store_.SampleCB(sample);
    gst_sample_unref(sample);
  }
  EXPECT_TRUE(capture_test::WaitFor([&] { return read.load() > 0; }));
  done.store(true);
  reader.join();
  EXPECT_GT(read.load(), 0);
  EXPECT_EQ(bad.load(), 0);
}

TEST(VideoFormatsTest, ListsKnownSubtypesWithFixedSizesInDeviceOrder) {
  ASSERT_TRUE(gst::EnsureGstInitialized());
  gst::CapsPtr caps(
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
