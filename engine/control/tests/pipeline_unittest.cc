// Copyright the Velmora authors.
// The engine's pipeline: overlay switches and subtitle text shared with every compositor, lyrics
// that belong to one compositor, null texts ignored and a null lyric block switching the lyrics
// off.

#include "engine/control/pipeline.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <string>
#include <thread>
#include <vector>

#include "engine/compose/video_process_thread.h"
#include "engine/control/engine.h"
#include "engine/testing/engine_test_support.h"
#include "engine/testing/overlay_test_support.h"
#include "standins/fixtures/fixture_control_client.h"
#include "velmora_engine.h"
#include "velmora_pipeline.h"

namespace {

class OverlayExportsTest : public EngineTest {};

std::vector<uint8_t> OneLineBlock() {
  return LyricBlockBuilder(60000, u"Title", u"").Line(1000, 2000, u"line", {}).Build();
}

// The switches and the text are one COverlaySettings that every compositor reads: kept while no
// compositor exists, the same object for a compositor made later.
TEST_F(OverlayExportsTest, SwitchesAndTextOutliveCompositorsAndLyricsDoNot) {
  velmora::Pipeline& pipeline = engine_.pipeline();
  COverlaySettings& settings = pipeline.overlay_settings();
  EXPECT_TRUE(settings.logo_visible());
  EXPECT_FALSE(settings.subtitle_visible());
  EXPECT_FALSE(settings.lyric_visible());
  // Without a compositor the switches are kept and the lyric calls do nothing.
  pipeline.SetLogoImageVisible(false);
  pipeline.SetSubtitleVisible(true);
  pipeline.SetEmbeddedLrcVisible(true);
  pipeline.SetSubtitleText(std::u16string(300, u'x').c_str());
  pipeline.SetSubtitleText(nullptr);
  const auto block = OneLineBlock();
  pipeline.SetEmbeddedLrc(block.data(), static_cast<int32_t>(block.size()));
  pipeline.AdjustEmbeddedLrcTimeLine(0, 1500);
  EXPECT_FALSE(settings.logo_visible());
  EXPECT_TRUE(settings.subtitle_visible() && settings.lyric_visible());
  uint64_t version = 0;
  std::u16string text;
  ASSERT_TRUE(settings.CopySubtitleTextIfChanged(&version, &text));
  EXPECT_EQ(text, std::u16string(256, u'x'));

  ASSERT_NE(pipeline.EnsureCompositor(), nullptr);
  EXPECT_EQ(&pipeline.compositor()->overlays().settings(), &settings);
  EXPECT_FALSE(pipeline.compositor()->overlays().HasLyrics());
  pipeline.SetEmbeddedLrc(block.data(), static_cast<int32_t>(block.size()));
  EXPECT_TRUE(pipeline.compositor()->overlays().HasLyrics());
  pipeline.SetEmbeddedLrc(nullptr, 1000);
  EXPECT_FALSE(pipeline.compositor()->overlays().HasLyrics());

  engine_.SetGlobalVideoFormat(640, 360, 15);  // a new compositor
  ASSERT_NE(pipeline.compositor(), nullptr);
  EXPECT_EQ(&pipeline.compositor()->overlays().settings(), &settings);
  EXPECT_FALSE(pipeline.compositor()->overlays().HasLyrics());
  EXPECT_EQ(pipeline.compositor()->overlays().logos()[0].width, 81);
  EXPECT_FALSE(settings.CopySubtitleTextIfChanged(&version, &text));  // the same text

  const std::vector<uint8_t> hundred(100, 0);
  pipeline.SetEmbeddedLrc(block.data(), static_cast<int32_t>(block.size()));
  pipeline.SetEmbeddedLrc(hundred.data(), 100);
  EXPECT_FALSE(pipeline.compositor()->overlays().HasLyrics());
  pipeline.SetEmbeddedLrc(block.data(), -5);
  EXPECT_FALSE(pipeline.compositor()->overlays().HasLyrics());
}

// A composed frame of |engine| at 480x360 over a plain grey background from the fixture image
// plug-in.
class LyricFrames {
 public:
  static constexpr int kWidth = 480;
  static constexpr int kHeight = 360;
  static constexpr uint8_t kGrey = 90;

  explicit LyricFrames(velmora::Engine& engine) : engine_(engine), quilla_("Quilla.so") {}

  bool Start() {
    if (!quilla_.ok())
      return false;
    engine_.SetGlobalVideoFormat(kWidth, kHeight, 15);
    if (engine_.adders().AddVideoImageSource(u"bg", u"bg.png") != 0 ||
        !engine_.sources().StartSource(u"bg"))
      return false;
    inst_ = quilla_.FindInstance(u"bg.png");
    return inst_ != nullptr && engine_.pipeline().SetOutputBackgroundVideo(u"bg") == 0;
  }

  // The frame composed from a background picture handed over now, so after every call made
  // before; empty when none comes within 20 s.
  std::vector<uint8_t> NextFrame() {
    std::vector<uint8_t> picture(static_cast<size_t>(kWidth) * kHeight * 3, kGrey);
    // A frame interval (15/s) apart at least: the compositor makes no more frames than its rate.
    stamp_ += 100;
    const uint32_t stamp = stamp_;
    if (!quilla_.PushPicture(inst_, kWidth, kHeight, 24, picture.data(), stamp))
      return {};
    std::vector<uint8_t> frame(picture.size());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      uint32_t timestamp = stamp - 1;
      int32_t format = 0;
      int32_t size = static_cast<int32_t>(frame.size());
      if (engine_.GetResultImage(&timestamp, &format, frame.data(), &size, 0) > 0 &&
          timestamp == stamp)
        return frame;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return {};
  }

  // Pixels of the lyric band (the bottom 120 lines, the first memory rows) that are not grey.
  static int LyricPixels(const std::vector<uint8_t>& frame) {
    int count = 0;
    for (size_t i = 0; i < static_cast<size_t>(kWidth) * 120 * 3 && i < frame.size(); ++i)
      count += frame[i] != kGrey;
    return count;
  }

 private:
  velmora::Engine& engine_;
  FixturePlugin quilla_;
  void* inst_ = nullptr;
  uint32_t stamp_ = 1000;
};

// A null lyric block switches the lyrics off, as a block no longer than its header does, whatever
// the length says; the block is never read (a sanitizer run would see a read).
TEST_F(OverlayExportsTest, NullLyricBlockSwitchesTheLyricsOff) {
  LyricFrames frames(engine_);
  ASSERT_TRUE(frames.Start());
  velmora::Pipeline& pipeline = engine_.pipeline();
  const std::vector<uint8_t> lyrics = LyricBlockBuilder(600000, u"Title", u"")
                                          .Line(1000, 300000, u"First line", {})
                                          .Line(300000, 600000, u"Second line", {})
                                          .Build();
  const std::vector<uint8_t> header_only(kLyricHeaderBytes, 0);
  const struct {
    const char* label;
    const void* block;
    int32_t length;
  } cases[] = {
      {"null, 1000 bytes", nullptr, 1000},
      {"null, no bytes", nullptr, 0},
      {"null, the largest length", nullptr, INT32_MAX},
      {"null, a negative length", nullptr, -1},
      {"a block of the header alone", header_only.data(), static_cast<int32_t>(kLyricHeaderBytes)},
      {"a block of 100 bytes", header_only.data(), 100},
  };
  pipeline.SetEmbeddedLrcVisible(true);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    pipeline.SetEmbeddedLrc(lyrics.data(), static_cast<int32_t>(lyrics.size()));
    pipeline.AdjustEmbeddedLrcTimeLine(0, 2000);  // inside the first line
    const std::vector<uint8_t> shown = frames.NextFrame();
    ASSERT_FALSE(shown.empty());
    EXPECT_GT(LyricFrames::LyricPixels(shown), 1000);
    pipeline.SetEmbeddedLrc(c.block, c.length);
    const std::vector<uint8_t> off = frames.NextFrame();
    ASSERT_FALSE(off.empty());
    EXPECT_EQ(LyricFrames::LyricPixels(off), 0);
    // Setting the clock again brings nothing back.
    pipeline.AdjustEmbeddedLrcTimeLine(0, 2000);
    EXPECT_EQ(LyricFrames::LyricPixels(frames.NextFrame()), 0);
  }
  engine_.Terminate();
}

}  // namespace
