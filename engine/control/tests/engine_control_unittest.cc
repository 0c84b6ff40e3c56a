// Copyright the Velmora authors.
// Engine-wide exports: format setters, status, the result-image pull and Terminate.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "base/frame_ring.h"
#include "base/tick_count.h"
#include "engine/control/engine_control.h"
#include "engine/control/engine_state.h"
#include "engine/testing/engine_test_support.h"
#include "standins/fixtures/fixture_control_client.h"
#include "velmora_engine.h"
#include "velmora_pipeline.h"

namespace {

using EngineCoreTest = EngineTest;

TEST_F(EngineCoreTest, DefaultsAndSettersStoreValuesUnchecked) {
  const EngineState& engine = Engine();
  EXPECT_EQ(engine.output_width, 480);
  EXPECT_EQ(engine.output_height, 360);
  EXPECT_EQ(engine.frame_rate, 15);
  EXPECT_EQ(engine.pip_width, 240);
  EXPECT_EQ(engine.pip_height, 180);
  EXPECT_EQ(engine.sample_rate, 44100);
  EXPECT_EQ(engine.video_bitrate_kbps, 153);

  SetGlobalVideoFormat(-640, 0, -1);
  EXPECT_EQ(engine.output_width, -640);
  EXPECT_EQ(engine.output_height, 0);
  EXPECT_EQ(engine.encode_width, -640);
  EXPECT_EQ(engine.encode_height, 0);
  EXPECT_EQ(engine.frame_rate, -1);

  SetGlobalAudioFormat(0, -16, 7);
  EXPECT_EQ(engine.sample_rate, 0);
  EXPECT_EQ(engine.bits_per_sample, -16);
  EXPECT_EQ(engine.channels, 7);

  SetFlagAdjustCamFPS(true, 10);
  EXPECT_TRUE(engine.adjust_cam_fps);
  EXPECT_EQ(engine.adjust_cam_rate, 10);
}

TEST_F(EngineCoreTest, PipFormatStoresHeightAlwaysAndWidthOnlyForAPositiveSize) {
  struct Case {
    int32_t width, height, want_width, want_height;
  };
  const Case cases[] = {
      {0, 100, 240, 100}, {320, 0, 240, 0}, {-5, -7, 240, -7}, {320, 200, 320, 200}};
  for (const Case& c : cases) {
    Engine().pip_width = 240;
    SetPipVideoFormat(c.width, c.height);
    EXPECT_EQ(Engine().pip_width, c.want_width) << c.width << "x" << c.height;
    EXPECT_EQ(Engine().pip_height, c.want_height) << c.width << "x" << c.height;
  }
}

TEST_F(EngineCoreTest, StatusIsCopiedAndNullPointersAreSkipped) {
  Engine().publishing = 1;
  Engine().muted = 1;
  int32_t publishing = 7, recording = 7, muted = 7;
  GetStatus(&publishing, &recording, &muted);
  EXPECT_EQ(publishing, 1);
  EXPECT_EQ(recording, 0);
  EXPECT_EQ(muted, 1);
  GetStatus(nullptr, &recording, nullptr);
  GetStatus(nullptr, nullptr, nullptr);
  EXPECT_EQ(AddOutputBackgroundVideo(), 0);
  EXPECT_EQ(SetOutputLyricVideo(), 0);
}

TEST_F(EngineCoreTest, ResultImageWithoutCompositorOrWithNullPointers) {
  uint32_t timestamp = 0;
  int32_t format = 0, size = 16;
  uint8_t buffer[16];
  EXPECT_EQ(GetResultImage(&timestamp, &format, buffer, &size, 0), -1);
  EXPECT_EQ(GetResultImage(nullptr, &format, buffer, &size, 0), -1);
  EXPECT_EQ(GetResultImage(&timestamp, nullptr, buffer, &size, 0), -1);
  EXPECT_EQ(GetResultImage(&timestamp, &format, buffer, nullptr, 0), -1);
}

// The pull GetResultImage makes through its scratch buffer, against a real frame ring: the
// -2/-3 handshakes leave the caller's timestamp on the frame they concern.
class ScratchPullTest : public ::testing::Test {
 protected:
  int32_t Pull(uint32_t* timestamp, void* buffer, int32_t* size, uint32_t max_age_ms = 0) {
    return velmora::PullThroughScratch(
        &scratch_, first_capacity_,
        [&](uint8_t* data, int32_t* length) {
          return ring_.Read(timestamp, &format_, data, length, *timestamp, max_age_ms);
        },
        buffer, size);
  }
  void Write(uint32_t timestamp, int length, uint8_t fill) {
    std::vector<uint8_t> frame(static_cast<size_t>(length), fill);
    ring_.Write(timestamp, 24, frame.data(), length);
  }

  CFrameRing ring_{3, 0};
  std::vector<uint8_t> scratch_;
  size_t first_capacity_ = 64;
  int32_t format_ = 0;
};

TEST_F(ScratchPullTest, FramesComeInOrderWithoutRepeats) {
  uint32_t timestamp = 0;
  uint8_t buffer[64];
  int32_t size = sizeof(buffer);
  EXPECT_EQ(Pull(&timestamp, buffer, &size), -2);  // nothing yet
  Write(10, 8, 1);
  Write(20, 8, 2);
  ASSERT_EQ(Pull(&timestamp, buffer, &size), 8);
  EXPECT_EQ(timestamp, 10u);
  EXPECT_EQ(format_, 24);
  EXPECT_EQ(buffer[7], 1);
  ASSERT_EQ(Pull(&timestamp, buffer, &size), 8);
  EXPECT_EQ(timestamp, 20u);
  EXPECT_EQ(buffer[0], 2);
  EXPECT_EQ(Pull(&timestamp, buffer, &size), -2);  // equal to the newest
  EXPECT_EQ(timestamp, 20u);
}

TEST_F(ScratchPullTest, TooSmallHostBufferGivesTheNeededLengthAndAdvancesTheTimestamp) {
  Write(10, 8, 1);
  Write(20, 8, 2);
  uint32_t timestamp = 0;
  int32_t size = 0;
  EXPECT_EQ(Pull(&timestamp, nullptr, &size), -3);
  EXPECT_EQ(size, 8);
  EXPECT_EQ(timestamp, 10u);
  // Asking again with the same variable gives only the newer frame...
  uint8_t buffer[8];
  size = 8;
  EXPECT_EQ(Pull(&timestamp, buffer, &size), 8);
  EXPECT_EQ(timestamp, 20u);
  // ...and the previous timestamp gets the same frame again.
  timestamp = 0;
  EXPECT_EQ(Pull(&timestamp, buffer, &size), 8);
  EXPECT_EQ(timestamp, 10u);
  EXPECT_EQ(buffer[0], 1);
}

TEST_F(ScratchPullTest, FrameLargerThanTheScratchGrowsItAndIsPassedOver) {
  first_capacity_ = 0;  // what a zero or negative format gives
  Write(10, 100, 1);
  Write(20, 100, 2);
  uint32_t timestamp = 0;
  uint8_t buffer[100];
  int32_t size = sizeof(buffer);
  EXPECT_EQ(Pull(&timestamp, buffer, &size), -2);
  EXPECT_EQ(timestamp, 10u);
  EXPECT_EQ(scratch_.size(), 100u);
  EXPECT_EQ(Pull(&timestamp, buffer, &size), 100);
  EXPECT_EQ(timestamp, 20u);
  EXPECT_EQ(buffer[99], 2);
}

TEST_F(ScratchPullTest, MaximumAgeSkipsOldFrames) {
  Write(1, 8, 1);  // ancient by any clock
  uint32_t timestamp = 0;
  uint8_t buffer[8];
  int32_t size = sizeof(buffer);
  EXPECT_EQ(Pull(&timestamp, buffer, &size, 40), -2);
  EXPECT_EQ(timestamp, 0u);
}

TEST(ScratchCapacityTest, FirstCapacityIsZeroForUnusableFormats) {
  EXPECT_EQ(velmora::FirstScratchCapacity({480, 360, 4}), 480u * 360u * 4u);
  EXPECT_EQ(velmora::FirstScratchCapacity({44100, 16, 2}), 44100u * 16u * 2u);
  EXPECT_EQ(velmora::FirstScratchCapacity({0, 360, 4}), 0u);
  EXPECT_EQ(velmora::FirstScratchCapacity({-480, -360, 4}), 0u);
  EXPECT_EQ(velmora::FirstScratchCapacity({0x7fffffff, 0x7fffffff, 4}), 0u);
}

TEST_F(EngineCoreTest, TerminateStopsSourcesKeepsThemAndDropsQuerySourcesTwiceOver) {
  FixturePlugin camera("FixtureCamera.so");
  FixturePlugin tavlin("Tavlin.so");
  ASSERT_TRUE(camera.ok());
  ASSERT_TRUE(tavlin.ok());
  camera.Reset();
  tavlin.Reset();
  SetPluginFileForTesting(PluginKind::kCamera, "FixtureCamera.so");
  GetVideoDeviceNum();
  EXPECT_NE(Engine().video_device_query, nullptr);
  ASSERT_EQ(AddVideoTavlin(u"clip"), 0);
  ASSERT_EQ(AddAudioNetSource(u"clip"), 0);
  ASSERT_TRUE(StartSource(u"clip"));  // the video one
  void* video = Engine().video_sources.at(u"clip")->instance();

  Terminate();
  EXPECT_EQ(Engine().video_device_query, nullptr);
  EXPECT_EQ(camera.InstanceCount(), 0);
  EXPECT_TRUE(IsVideoSource(u"clip"));
  EXPECT_TRUE(IsAudioSource(u"clip"));
  EXPECT_EQ(tavlin.InstanceCount(), 2);
  EXPECT_EQ(tavlin.CallCount(video, "Stop"), 1);
  // The audio one was not running, so it was not stopped.
  EXPECT_EQ(tavlin.CallCount(nullptr, "Stop"), 1);

  Terminate();
  EXPECT_EQ(tavlin.CallCount(nullptr, "Stop"), 1);
  EXPECT_EQ(tavlin.InstanceCount(), 2);
}

// Zero and negative formats are stored; a compositor that cannot be built from them is the
// layout export's -2, and one that can (odd picture-in-picture size or frame rate) runs.
TEST_F(EngineCoreTest, UnusableFormatsFailCompositorCreationAndNeverCrash) {
  FixturePlugin quilla("Quilla.so");
  ASSERT_TRUE(quilla.ok());
  ASSERT_EQ(AddVideoImageSource(u"bg", u"bg.png"), 0);
  ASSERT_TRUE(StartSource(u"bg"));
  void* inst = quilla.FindInstance(u"bg.png");
  uint32_t timestamp = 0;
  int32_t format = 0;
  std::vector<uint8_t> frame(64 * 48 * 4);
  int32_t size = static_cast<int32_t>(frame.size());

  for (auto [width, height] : {std::pair{0, 48}, {64, 0}, {-64, -48}}) {
    SetGlobalVideoFormat(width, height, 15);
    EXPECT_EQ(SetOutputBackgroundVideo(u"bg"), -2) << width << "x" << height;
    EXPECT_EQ(GetResultImage(&timestamp, &format, frame.data(), &size, 0), -1);
  }

  SetGlobalVideoFormat(64, 48, 0);
  SetPipVideoFormat(0, -5);
  ASSERT_EQ(SetOutputBackgroundVideo(u"bg"), 0);
  int32_t got = -2;
  for (uint32_t k = 1; k <= 500 && got <= 0; ++k) {
    quilla.PushPicture(inst, 64, 48, 24, nullptr, k);
    size = static_cast<int32_t>(frame.size());
    got = GetResultImage(&timestamp, &format, frame.data(), &size, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(got, 64 * 48 * 3);

  // A new unusable format while compositing leaves no compositor at all.
  SetGlobalVideoFormat(0, 0, 0);
  size = static_cast<int32_t>(frame.size());
  EXPECT_EQ(GetResultImage(&timestamp, &format, frame.data(), &size, 0), -1);
  Terminate();
}

// GetResultImage over a real compositor: -2 before the first frame, then the -3 handshake with
// the timestamp already on the frame, no repeats, and the maximum age.
TEST_F(EngineCoreTest, ResultImageHandshakesOverARealCompositor) {
  FixturePlugin quilla("Quilla.so");
  ASSERT_TRUE(quilla.ok());
  SetGlobalVideoFormat(64, 48, 15);
  ASSERT_EQ(AddVideoImageSource(u"bg", u"bg.png"), 0);
  ASSERT_TRUE(StartSource(u"bg"));
  void* inst = quilla.FindInstance(u"bg.png");
  ASSERT_EQ(AddOutputEffectVideo(u"bg"), 0);  // a compositor that is not started
  uint32_t timestamp = 0;
  int32_t format = 0;
  std::vector<uint8_t> frame(64 * 48 * 4);
  int32_t size = static_cast<int32_t>(frame.size());
  EXPECT_EQ(GetResultImage(&timestamp, &format, frame.data(), &size, 0), -2);
  Terminate();  // nothing to join: returns at once; stops the source

  ASSERT_TRUE(StartSource(u"bg"));
  ASSERT_EQ(SetOutputBackgroundVideo(u"bg"), 0);
  const uint32_t pushed = base::TickCount();
  ASSERT_TRUE(quilla.PushPicture(inst, 64, 48, 24, nullptr, pushed));
  // Wait for the frame made from that picture, asking with a buffer of size 0.
  int32_t got = -2;
  for (int i = 0; i < 500 && got == -2; ++i) {
    timestamp = 0;
    size = 0;
    got = GetResultImage(&timestamp, &format, nullptr, &size, 0);
    if (got == -2)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(got, -3);
  EXPECT_EQ(size, 64 * 48 * 3);
  EXPECT_EQ(timestamp, pushed);
  EXPECT_EQ(format, 24);
  // The same variable now asks for something newer: nothing yet.
  size = static_cast<int32_t>(frame.size());
  EXPECT_EQ(GetResultImage(&timestamp, &format, frame.data(), &size, 0), -2);
  // The previous timestamp (0) with a large buffer gets that frame.
  timestamp = 0;
  EXPECT_EQ(GetResultImage(&timestamp, &format, frame.data(), &size, 0), 64 * 48 * 3);
  EXPECT_EQ(timestamp, pushed);
  // Once it is older than the maximum age it is never returned.
  while (static_cast<uint32_t>(base::TickCount() - pushed) <= 60)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  timestamp = 0;
  EXPECT_EQ(GetResultImage(&timestamp, &format, frame.data(), &size, 40), -2);
  EXPECT_EQ(timestamp, 0u);
  Terminate();
  Terminate();
}

}  // namespace
