// Copyright the Velmora authors.
// The compositor through the layout exports, with fixture source plug-ins delivering pictures.
// Frames are compared whole, so the overlays are off (no logo, no calendar time for the date).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "engine/compose/overlay_clock.h"
#include "engine/compose/tests/scale_reference.h"
#include "engine/compose/video_process_thread.h"
#include "engine/control/engine.h"
#include "engine/sources/source.h"
#include "engine/testing/engine_test_support.h"
#include "engine/testing/wait_for.h"
#include "standins/fixtures/fixture_control_client.h"
#include "velmora_engine.h"
#include "velmora_pipeline.h"

namespace {

constexpr int kW = 480, kH = 360;

std::vector<uint8_t> Solid(int width, int height, std::vector<uint8_t> pixel) {
  std::vector<uint8_t> p;
  for (int i = 0; i < width * height; ++i)
    p.insert(p.end(), pixel.begin(), pixel.end());
  return p;
}

std::vector<uint8_t> Pattern(int width, int height, uint32_t seed) {
  std::vector<uint8_t> p(static_cast<size_t>(width) * height * 3);
  for (size_t i = 0; i < p.size(); ++i)
    p[i] = static_cast<uint8_t>(i * 7 + seed * 13);
  return p;
}

class CompositorPipelineTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    SetOverlayClockForTesting({nullptr, NoCalendarTime});
    engine_.pipeline().SetLogoImageVisible(false);
    ASSERT_TRUE(images_.ok());
    images_.Reset();
  }
  void TearDown() override {
    EngineTest::TearDown();
    SetOverlayClockForTesting({});
  }

  // An image source named |name| (its file is the name too), started, delivering |width| x
  // |height| pictures.
  void* AddImage(const std::u16string& name, int width = kW, int height = kH) {
    EXPECT_EQ(engine_.adders().AddVideoImageSource(name.c_str(), name.c_str()), 0);
    EXPECT_EQ(engine_.sources().SetVideoFormat(name.c_str(), width, height, 15), 0);
    EXPECT_TRUE(engine_.sources().StartSource(name.c_str()));
    return images_.FindInstance(name.c_str());
  }

  // A background "bg" and the effects "fx1" and "fx2" on the output, in that order on the effect
  // layer; their instances.
  std::tuple<void*, void*, void*> PlaceTwoEffects() {
    void* background = AddImage(u"bg");
    void* first = AddImage(u"fx1");
    void* second = AddImage(u"fx2");
    EXPECT_EQ(engine_.pipeline().AddOutputEffectVideo(u"fx1"), 0);
    EXPECT_EQ(engine_.pipeline().AddOutputEffectVideo(u"fx2"), 0);
    EXPECT_EQ(engine_.pipeline().SetOutputBackgroundVideo(u"bg"), 0);
    return {background, first, second};
  }

  // The next composed frame after |*timestamp|, waiting up to 5 s; empty when none came.
  std::vector<uint8_t> NextFrame(uint32_t* timestamp) {
    std::vector<uint8_t> frame(static_cast<size_t>(kW) * kH * 4);
    for (int i = 0; i < 1000; ++i) {
      uint32_t ts = *timestamp;
      int format = 0;
      int size = static_cast<int>(frame.size());
      const int got = engine_.GetResultImage(&ts, &format, frame.data(), &size, 0);
      if (got > 0) {
        EXPECT_EQ(format, 24);
        *timestamp = ts;
        frame.resize(static_cast<size_t>(got));
        return frame;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return {};
  }

  static const uint8_t* Pixel(const std::vector<uint8_t>& frame, int x, int row) {
    return &frame[(static_cast<size_t>(row) * kW + x) * 3];
  }

  FixturePlugin images_{"Quilla.so"};
};

TEST_F(CompositorPipelineTest, BackgroundOnlyGivesItsPicturesAsFrames) {
  uint32_t ts = 0;
  int format = 0, size = 0;
  EXPECT_EQ(engine_.GetResultImage(&ts, &format, nullptr, &size, 0), -1);  // no compositor yet
  void* background = AddImage(u"bg");
  ASSERT_EQ(engine_.pipeline().SetOutputBackgroundVideo(u"bg"), 0);
  const auto first = Pattern(kW, kH, 1), second = Pattern(kW, kH, 2);
  ASSERT_TRUE(images_.PushPicture(background, kW, kH, 24, first.data(), 1000));
  EXPECT_EQ(NextFrame(&ts), first);
  EXPECT_EQ(ts, 1000u);
  ASSERT_TRUE(images_.PushPicture(background, kW, kH, 24, second.data(), 1070));
  EXPECT_EQ(NextFrame(&ts), second);
  EXPECT_EQ(ts, 1070u);
}

TEST_F(CompositorPipelineTest, LargerBackgroundIsScaledToTheOutput) {
  void* background = AddImage(u"bg", 640, 480);
  // The first picture does not fit the working buffer: the compositor grows it and, as the pull
  // contract has it, takes the next picture.
  const auto skipped = Pattern(640, 480, 3), big = Pattern(640, 480, 4);
  ASSERT_TRUE(images_.PushPicture(background, 640, 480, 24, skipped.data(), 500));
  ASSERT_TRUE(images_.PushPicture(background, 640, 480, 24, big.data(), 540));
  ASSERT_EQ(engine_.pipeline().SetOutputBackgroundVideo(u"bg"), 0);
  uint32_t ts = 0;
  EXPECT_EQ(NextFrame(&ts), ScaleReference(big, 640, 480, 640 * 3, kW, kH));
  EXPECT_EQ(ts, 540u);
}

TEST_F(CompositorPipelineTest, PipSitsBottomRightWithItsBorder) {
  void* background = AddImage(u"bg");
  void* pip = AddImage(u"pip");
  ASSERT_EQ(engine_.pipeline().SetOutputPipVideo(u"pip"), 0);
  ASSERT_EQ(engine_.pipeline().SetOutputBackgroundVideo(u"bg"), 0);
  const auto pip_picture = Pattern(kW, kH, 4);
  ASSERT_TRUE(images_.PushPicture(pip, kW, kH, 24, pip_picture.data(), 100));
  const auto bg_picture = Solid(kW, kH, {10, 20, 30});
  ASSERT_TRUE(images_.PushPicture(background, kW, kH, 24, bg_picture.data(), 200));
  uint32_t ts = 0;
  const auto frame = NextFrame(&ts);
  ASSERT_EQ(frame.size(), static_cast<size_t>(kW) * kH * 3);
  const auto scaled = ScaleReference(pip_picture, kW, kH, kW * 3, 240, 180);
  auto at = [&](int x, int row) {
    return std::vector<uint8_t>(Pixel(frame, x, row), Pixel(frame, x, row) + 3);
  };
  using Bytes = std::vector<uint8_t>;
  EXPECT_EQ(at(479, 0), (Bytes{0, 0, 0}));          // outer line at the frame's corner
  EXPECT_EQ(at(240, 100), (Bytes{0, 0, 0}));        // left edge of the picture
  EXPECT_EQ(at(300, 179), (Bytes{0, 0, 0}));        // top edge (last memory row of it)
  EXPECT_EQ(at(243, 100), (Bytes{192, 192, 192}));  // three grey columns inside the black one
  EXPECT_EQ(at(300, 176), (Bytes{192, 192, 192}));
  EXPECT_EQ(at(244, 100), Bytes(&scaled[(100 * 240 + 4) * 3], &scaled[(100 * 240 + 4) * 3 + 3]));
  EXPECT_EQ(at(239, 100), (Bytes{10, 20, 30}));  // outside: the background
  EXPECT_EQ(at(300, 180), (Bytes{10, 20, 30}));
}

TEST_F(CompositorPipelineTest, PipAsLargeAsTheOutputLeavesOnlyTheBackground) {
  engine_.SetPipVideoFormat(kW, kH);
  void* background = AddImage(u"bg");
  void* pip = AddImage(u"pip");
  ASSERT_EQ(engine_.pipeline().SetOutputPipVideo(u"pip"), 0);
  ASSERT_EQ(engine_.pipeline().SetOutputBackgroundVideo(u"bg"), 0);
  ASSERT_TRUE(images_.PushPicture(pip, kW, kH, 24, Pattern(kW, kH, 5).data(), 100));
  const auto bg_picture = Pattern(kW, kH, 6);
  ASSERT_TRUE(images_.PushPicture(background, kW, kH, 24, bg_picture.data(), 200));
  uint32_t ts = 0;
  EXPECT_EQ(NextFrame(&ts), bg_picture);
}

TEST_F(CompositorPipelineTest, SecondPipDemotesTheFirstAndEffectsAreKeptOnce) {
  AddImage(u"bg");
  void* first = AddImage(u"pip1");
  void* second = AddImage(u"pip2");
  AddImage(u"fx");
  ASSERT_EQ(engine_.pipeline().SetOutputBackgroundVideo(u"bg"), 0);
  ASSERT_EQ(engine_.pipeline().SetOutputPipVideo(u"pip1"), 0);
  ASSERT_EQ(engine_.pipeline().SetOutputPipVideo(u"pip2"), 0);
  ASSERT_EQ(engine_.pipeline().AddOutputEffectVideo(u"fx"), 0);
  ASSERT_EQ(engine_.pipeline().AddOutputEffectVideo(u"fx"), 0);
  auto layer_type = images_.Contract<GetVideoLayerTypeFn>("GetVideoLayerType");
  EXPECT_EQ(layer_type(first), VELMORA_LAYER_NONE);
  EXPECT_EQ(layer_type(second), VELMORA_LAYER_PIP);
  CVideoProcessThread* compositor = engine_.pipeline().compositor();
  ASSERT_NE(compositor, nullptr);
  CSource* pip2 = engine_.table().video()[u"pip2"].get();
  CSource* fx = engine_.table().video()[u"fx"].get();
  EXPECT_EQ(compositor->LayerSources(2), std::vector<CSource*>{pip2});
  EXPECT_EQ(compositor->LayerSources(1), std::vector<CSource*>{fx});
  EXPECT_EQ(compositor->LayerSources(0),
            std::vector<CSource*>{engine_.table().video()[u"bg"].get()});
  // The effect layer neither starts a compositor nor needs one running: unknown names fail.
  EXPECT_EQ(engine_.pipeline().AddOutputEffectVideo(u"nobody"), -1);
  EXPECT_EQ(engine_.pipeline().SetOutputPipVideo(nullptr), -1);
  EXPECT_EQ(engine_.pipeline().UnsetOutputVideo(u"nobody", -1), 0);
  EXPECT_EQ(engine_.pipeline().UnsetOutputVideo(u"fx", 2), 0);  // wrong layer: stays
  EXPECT_EQ(compositor->LayerSources(1).size(), 1u);
  EXPECT_EQ(engine_.pipeline().UnsetOutputVideo(u"fx", -1), 0);
  EXPECT_TRUE(compositor->LayerSources(1).empty());
}

TEST_F(CompositorPipelineTest, LaterEffectPixelAfterATransparentOneIsTakenWhole) {
  const auto [background, clear, half] = PlaceTwoEffects();
  ASSERT_TRUE(images_.PushPicture(clear, kW, kH, 32, Solid(kW, kH, {90, 90, 90, 0}).data(), 100));
  ASSERT_TRUE(images_.PushPicture(half, kW, kH, 32, Solid(kW, kH, {10, 20, 30, 128}).data(), 200));
  ASSERT_TRUE(
      images_.PushPicture(background, kW, kH, 24, Solid(kW, kH, {100, 100, 100}).data(), 300));
  uint32_t ts = 0;
  EXPECT_EQ(NextFrame(&ts), Solid(kW, kH, {10, 20, 30}));
}

// Each source of a layer has its own last picture time: a second effect whose pictures are
// stamped earlier than the first's still appears, and both keep appearing as their times
// interleave.
TEST_F(CompositorPipelineTest, TwoEffectsWithInterleavedTimesBothAppear) {
  const auto [background, first, second] = PlaceTwoEffects();
  const auto grey = Solid(kW, kH, {100, 100, 100});
  uint32_t ts = 0;
  // The second effect's times run before, after and before the first's.
  const uint32_t times[][2] = {{500, 400}, {700, 800}, {1000, 900}};
  for (uint32_t i = 0; i < 3; ++i) {
    const uint8_t shade = static_cast<uint8_t>(10 + 40 * i);
    // The first effect covers the frame; the second only its right half.
    std::vector<uint8_t> right = Solid(kW, kH, {0, 0, 0, 0});
    for (int row = 0; row < kH; ++row) {
      for (int x = kW / 2; x < kW; ++x) {
        uint8_t* pixel = &right[(static_cast<size_t>(row) * kW + x) * 4];
        pixel[1] = shade;
        pixel[3] = 255;
      }
    }
    ASSERT_TRUE(images_.PushPicture(first, kW, kH, 32, Solid(kW, kH, {shade, 0, 0, 255}).data(),
                                    times[i][0]));
    ASSERT_TRUE(images_.PushPicture(second, kW, kH, 32, right.data(), times[i][1]));
    ASSERT_TRUE(images_.PushPicture(background, kW, kH, 24, grey.data(), 1000 + 100 * i));
    const std::vector<uint8_t> frame = NextFrame(&ts);
    ASSERT_EQ(frame.size(), static_cast<size_t>(kW) * kH * 3);
    EXPECT_EQ(std::vector<uint8_t>(Pixel(frame, 0, 0), Pixel(frame, 0, 0) + 3),
              (std::vector<uint8_t>{shade, 0, 0}))
        << "first effect, round " << i;
    EXPECT_EQ(std::vector<uint8_t>(Pixel(frame, kW - 1, 0), Pixel(frame, kW - 1, 0) + 3),
              (std::vector<uint8_t>{0, shade, 0}))
        << "second effect, round " << i;
  }
}

TEST(FramePacingTest, NeverMoreFramesThanTheRateAndSlowerSourcesKeepTheirs) {
  struct Case {
    int source_rate, output_rate;
    uint32_t start_ms;
    int expected_per_10s;  // frames admitted out of 10 s of pictures
  };
  const Case cases[] = {
      {30, 25, 1000, 250}, {30, 30, 1000, 300}, {15, 25, 1000, 150},        {60, 25, 1000, 250},
      {25, 25, 1000, 250}, {30, 15, 1000, 150}, {30, 25, 0xFFFFF000u, 250},  // across the 32-bit
                                                                             // wrap
  };
  for (const Case& c : cases) {
    CVideoProcessThread::FramePacing pacing(c.output_rate);
    int admitted = 0;
    for (int n = 0; n < 10 * c.source_rate; ++n) {
      // The source's own times, with a millisecond or two of jitter.
      const uint32_t ms = c.start_ms + static_cast<uint32_t>(n * 1000 / c.source_rate) +
                          static_cast<uint32_t>(n % 3);
      admitted += pacing.Admit(ms) ? 1 : 0;
    }
    EXPECT_NEAR(admitted, c.expected_per_10s, 2)
        << c.source_rate << "/s into " << c.output_rate << "/s";
  }
}

TEST_F(CompositorPipelineTest, StalledBackgroundWritesNoFrames) {
  void* background = AddImage(u"bg");
  ASSERT_EQ(engine_.pipeline().SetOutputBackgroundVideo(u"bg"), 0);
  ASSERT_TRUE(images_.PushPicture(background, kW, kH, 24, nullptr, 700));
  uint32_t ts = 0;
  ASSERT_FALSE(NextFrame(&ts).empty());
  // The compositor asks the stalled background again and again; none of its passes makes a frame.
  const int32_t asked = images_.CallCount(background, "GetOneImage");
  ASSERT_TRUE(WaitFor([&] { return images_.CallCount(background, "GetOneImage") >= asked + 3; }));
  std::vector<uint8_t> frame(static_cast<size_t>(kW) * kH * 3);
  int format = 0, size = static_cast<int>(frame.size());
  EXPECT_EQ(engine_.GetResultImage(&ts, &format, frame.data(), &size, 0), -2);
  EXPECT_EQ(ts, 700u);
}

// A compositor waiting with no new background picture wakes when one arrives (the plug-in
// reports it), not on its next timed look up to 50 ms later: the delay from the push to the
// compositor's next pull is measured after pauses that leave it waiting, and its median is far
// below the timed look. (The delay to the frame itself adds the composition.)
TEST_F(CompositorPipelineTest, WaitingCompositorWakesWhenABackgroundPictureArrives) {
  void* background = AddImage(u"bg");
  ASSERT_EQ(engine_.pipeline().SetOutputBackgroundVideo(u"bg"), 0);
  ASSERT_TRUE(images_.PushPicture(background, kW, kH, 24, nullptr, 100));
  uint32_t ts = 0;
  ASSERT_FALSE(NextFrame(&ts).empty());
  // Made here, so that the push itself costs no more than storing the picture.
  const std::vector<uint8_t> pixels = Pattern(kW, kH, 5);
  std::vector<double> delays_ms;
  for (uint32_t picture = 1; picture <= 9; ++picture) {
    std::this_thread::sleep_for(std::chrono::milliseconds(60 + 7 * picture));
    const int32_t pulls = images_.CallCount(background, "GetOneImage");
    const auto pushed = std::chrono::steady_clock::now();
    ASSERT_TRUE(images_.PushPicture(background, kW, kH, 24, pixels.data(), 100 + picture * 70));
    while (images_.CallCount(background, "GetOneImage") == pulls &&
           std::chrono::steady_clock::now() - pushed < std::chrono::seconds(2))
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    delays_ms.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - pushed)
            .count());
    ASSERT_FALSE(NextFrame(&ts).empty());
    ASSERT_EQ(ts, 100 + picture * 70);
  }
  std::sort(delays_ms.begin(), delays_ms.end());
  EXPECT_LT(delays_ms[delays_ms.size() / 2], 10.0) << "median push-to-pull delay";
}

TEST_F(CompositorPipelineTest, NewVideoFormatReplacesTheCompositorAndTerminateEndsIt) {
  void* background = AddImage(u"bg");
  ASSERT_EQ(engine_.pipeline().SetOutputBackgroundVideo(u"bg"), 0);
  ASSERT_TRUE(images_.PushPicture(background, kW, kH, 24, nullptr, 100));
  uint32_t ts = 0;
  ASSERT_FALSE(NextFrame(&ts).empty());
  engine_.SetGlobalVideoFormat(320, 240, 15);
  CVideoProcessThread* replaced = engine_.pipeline().compositor();
  ASSERT_NE(replaced, nullptr);
  EXPECT_EQ(replaced->width(), 320);
  EXPECT_FALSE(replaced->HasThread());  // stopped, with empty layers
  EXPECT_TRUE(replaced->LayerSources(0).empty());
  ts = 0;
  std::vector<uint8_t> frame(static_cast<size_t>(kW) * kH * 4);
  int format = 0, size = static_cast<int>(frame.size());
  EXPECT_EQ(engine_.GetResultImage(&ts, &format, frame.data(), &size, 0), -2);
  ASSERT_EQ(engine_.pipeline().SetOutputBackgroundVideo(u"bg"), 0);
  ASSERT_TRUE(images_.PushPicture(background, kW, kH, 24, nullptr, 200));
  EXPECT_EQ(NextFrame(&ts).size(), 320u * 240 * 3);  // the 480 x 360 picture scaled down
  engine_.Terminate();
  EXPECT_EQ(engine_.pipeline().compositor(), nullptr);
  EXPECT_EQ(engine_.pipeline().mixer(), nullptr);
}

}  // namespace
