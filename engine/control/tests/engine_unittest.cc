// Copyright the Velmora authors.
// Engine-wide exports: format setters, status, the result-image pull and Terminate.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "base/frame_ring.h"
#include "base/tick_count.h"
#include "engine/testing/engine_test_support.h"
#include "standins/fixtures/fixture_control_client.h"
#include "velmora_engine.h"
#include "velmora_pipeline.h"

namespace {

using EngineCoreTest = EngineTest;

TEST_F(EngineCoreTest, DefaultsAndSettersStoreValuesUnchecked) {
  const velmora::EngineFormats& formats = engine_.formats();
  EXPECT_EQ(formats.output_width, 480);
  EXPECT_EQ(formats.output_height, 360);
  EXPECT_EQ(formats.frame_rate, 15);
  EXPECT_EQ(formats.pip_width, 240);
  EXPECT_EQ(formats.pip_height, 180);
  EXPECT_EQ(formats.sample_rate, 44100);
  EXPECT_EQ(formats.video_bitrate_kbps, 153);

  engine_.SetGlobalVideoFormat(-640, 0, -1);
  EXPECT_EQ(formats.output_width, -640);
  EXPECT_EQ(formats.output_height, 0);
  EXPECT_EQ(formats.encode_width, -640);
  EXPECT_EQ(formats.encode_height, 0);
  EXPECT_EQ(formats.frame_rate, -1);

  engine_.SetGlobalAudioFormat(0, -16, 7);
  EXPECT_EQ(formats.sample_rate, 0);
  EXPECT_EQ(formats.bits_per_sample, -16);
  EXPECT_EQ(formats.channels, 7);

  engine_.SetFlagAdjustCamFPS(true, 10);
  EXPECT_TRUE(formats.adjust_cam_fps);
  EXPECT_EQ(formats.adjust_cam_rate, 10);
}

TEST_F(EngineCoreTest, PipFormatStoresHeightAlwaysAndWidthOnlyForAPositiveSize) {
  struct Case {
    int32_t width, height, want_width, want_height;
  };
  const Case cases[] = {
      {0, 100, 240, 100}, {320, 0, 240, 0}, {-5, -7, 240, -7}, {320, 200, 320, 200}};
  for (const Case& c : cases) {
    engine_.formats().pip_width = 240;
    engine_.SetPipVideoFormat(c.width, c.height);
    EXPECT_EQ(engine_.formats().pip_width, c.want_width) << c.width << "x" << c.height;
    EXPECT_EQ(engine_.formats().pip_height, c.want_height) << c.width << "x" << c.height;
  }
}

TEST_F(EngineCoreTest, StatusIsCopiedAndNullPointersAreSkipped) {
  engine_.outputs().SetRtmpMute(true);
  int32_t publishing = 7, recording = 7, muted = 7;
  engine_.GetStatus(&publishing, &recording, &muted);
  EXPECT_EQ(publishing, 0);
  EXPECT_EQ(recording, 0);
  EXPECT_EQ(muted, 1);
  engine_.GetStatus(nullptr, &recording, nullptr);
  engine_.GetStatus(nullptr, nullptr, nullptr);
  EXPECT_EQ(AddOutputBackgroundVideo(), 0);
  EXPECT_EQ(SetOutputLyricVideo(), 0);
}

TEST_F(EngineCoreTest, ResultImageWithoutCompositorOrWithNullPointers) {
  uint32_t timestamp = 0;
  int32_t format = 0, size = 16;
  uint8_t buffer[16];
  EXPECT_EQ(engine_.GetResultImage(&timestamp, &format, buffer, &size, 0), -1);
  EXPECT_EQ(engine_.GetResultImage(nullptr, &format, buffer, &size, 0), -1);
  EXPECT_EQ(engine_.GetResultImage(&timestamp, nullptr, buffer, &size, 0), -1);
  EXPECT_EQ(engine_.GetResultImage(&timestamp, &format, buffer, nullptr, 0), -1);
}

TEST_F(EngineCoreTest, TerminateStopsSourcesKeepsThemAndDropsQuerySourcesTwiceOver) {
  FixturePlugin camera("FixtureCamera.so");
  FixturePlugin tavlin("Tavlin.so");
  ASSERT_TRUE(camera.ok());
  ASSERT_TRUE(tavlin.ok());
  camera.Reset();
  tavlin.Reset();
  engine_.plugin_files().Set(PluginKind::kCamera, "FixtureCamera.so");
  engine_.devices().GetVideoDeviceNum();
  EXPECT_NE(engine_.devices().video_query(), nullptr);
  ASSERT_EQ(engine_.adders().AddVideoTavlin(u"clip"), 0);
  ASSERT_EQ(engine_.adders().AddAudioNetSource(u"clip"), 0);
  ASSERT_TRUE(engine_.sources().StartSource(u"clip"));  // the video one
  void* video = engine_.table().video().at(u"clip")->instance();

  engine_.Terminate();
  EXPECT_EQ(engine_.devices().video_query(), nullptr);
  EXPECT_EQ(camera.InstanceCount(), 0);
  EXPECT_TRUE(engine_.sources().IsVideoSource(u"clip"));
  EXPECT_TRUE(engine_.sources().IsAudioSource(u"clip"));
  EXPECT_EQ(tavlin.InstanceCount(), 2);
  EXPECT_EQ(tavlin.CallCount(video, "Stop"), 1);
  // The audio one was not running, so it was not stopped.
  EXPECT_EQ(tavlin.CallCount(nullptr, "Stop"), 1);

  engine_.Terminate();
  EXPECT_EQ(tavlin.CallCount(nullptr, "Stop"), 1);
  EXPECT_EQ(tavlin.InstanceCount(), 2);
}

// Zero and negative formats are stored; a compositor that cannot be built from them is the
// layout export's -2, and one that can (odd picture-in-picture size or frame rate) runs.
TEST_F(EngineCoreTest, UnusableFormatsFailCompositorCreationAndNeverCrash) {
  FixturePlugin quilla("Quilla.so");
  ASSERT_TRUE(quilla.ok());
  ASSERT_EQ(engine_.adders().AddVideoImageSource(u"bg", u"bg.png"), 0);
  ASSERT_TRUE(engine_.sources().StartSource(u"bg"));
  void* inst = quilla.FindInstance(u"bg.png");
  uint32_t timestamp = 0;
  int32_t format = 0;
  std::vector<uint8_t> frame(64 * 48 * 4);
  int32_t size = static_cast<int32_t>(frame.size());

  for (auto [width, height] : {std::pair{0, 48}, {64, 0}, {-64, -48}}) {
    engine_.SetGlobalVideoFormat(width, height, 15);
    EXPECT_EQ(engine_.pipeline().SetOutputBackgroundVideo(u"bg"), -2) << width << "x" << height;
    EXPECT_EQ(engine_.GetResultImage(&timestamp, &format, frame.data(), &size, 0), -1);
  }

  engine_.SetGlobalVideoFormat(64, 48, 0);
  engine_.SetPipVideoFormat(0, -5);
  ASSERT_EQ(engine_.pipeline().SetOutputBackgroundVideo(u"bg"), 0);
  int32_t got = -2;
  for (uint32_t k = 1; k <= 500 && got <= 0; ++k) {
    quilla.PushPicture(inst, 64, 48, 24, nullptr, k);
    size = static_cast<int32_t>(frame.size());
    got = engine_.GetResultImage(&timestamp, &format, frame.data(), &size, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(got, 64 * 48 * 3);

  // A new unusable format while compositing leaves no compositor at all.
  engine_.SetGlobalVideoFormat(0, 0, 0);
  size = static_cast<int32_t>(frame.size());
  EXPECT_EQ(engine_.GetResultImage(&timestamp, &format, frame.data(), &size, 0), -1);
  engine_.Terminate();
}

// GetResultImage over a real compositor: -2 before the first frame, then the -3 handshake with
// the timestamp already on the frame, no repeats, and the maximum age.
TEST_F(EngineCoreTest, ResultImageHandshakesOverARealCompositor) {
  FixturePlugin quilla("Quilla.so");
  ASSERT_TRUE(quilla.ok());
  engine_.SetGlobalVideoFormat(64, 48, 15);
  ASSERT_EQ(engine_.adders().AddVideoImageSource(u"bg", u"bg.png"), 0);
  ASSERT_TRUE(engine_.sources().StartSource(u"bg"));
  void* inst = quilla.FindInstance(u"bg.png");
  ASSERT_EQ(engine_.pipeline().AddOutputEffectVideo(u"bg"), 0);  // a compositor that is not started
  uint32_t timestamp = 0;
  int32_t format = 0;
  std::vector<uint8_t> frame(64 * 48 * 4);
  int32_t size = static_cast<int32_t>(frame.size());
  EXPECT_EQ(engine_.GetResultImage(&timestamp, &format, frame.data(), &size, 0), -2);
  engine_.Terminate();  // nothing to join: returns at once; stops the source

  ASSERT_TRUE(engine_.sources().StartSource(u"bg"));
  ASSERT_EQ(engine_.pipeline().SetOutputBackgroundVideo(u"bg"), 0);
  const uint32_t pushed = base::TickCount();
  ASSERT_TRUE(quilla.PushPicture(inst, 64, 48, 24, nullptr, pushed));
  // Wait for the frame made from that picture, asking with a buffer of size 0.
  int32_t got = -2;
  for (int i = 0; i < 500 && got == -2; ++i) {
    timestamp = 0;
    size = 0;
    got = engine_.GetResultImage(&timestamp, &format, nullptr, &size, 0);
    if (got == -2)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(got, -3);
  EXPECT_EQ(size, 64 * 48 * 3);
  EXPECT_EQ(timestamp, pushed);
  EXPECT_EQ(format, 24);
  // The same variable now asks for something newer: nothing yet.
  size = static_cast<int32_t>(frame.size());
  EXPECT_EQ(engine_.GetResultImage(&timestamp, &format, frame.data(), &size, 0), -2);
  // The previous timestamp (0) with a large buffer gets that frame.
  timestamp = 0;
  EXPECT_EQ(engine_.GetResultImage(&timestamp, &format, frame.data(), &size, 0), 64 * 48 * 3);
  EXPECT_EQ(timestamp, pushed);
  // Once it is older than the maximum age it is never returned.
  while (static_cast<uint32_t>(base::TickCount() - pushed) <= 60)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  timestamp = 0;
  EXPECT_EQ(engine_.GetResultImage(&timestamp, &format, frame.data(), &size, 40), -2);
  EXPECT_EQ(timestamp, 0u);
  engine_.Terminate();
  engine_.Terminate();
}

}  // namespace
