// Copyright the Velmora authors.
// The overlay exports over the engine state: process-wide switches and subtitle text that every
// compositor gets, lyrics that belong to one compositor, null texts ignored and a null lyric
// block switching the lyrics off.

#include "engine/control/pipeline_control.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <string>
#include <thread>
#include <vector>

#include "engine/compose/video_process_thread.h"
#include "engine/control/engine_state.h"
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

TEST_F(OverlayExportsTest, SwitchesAndTextOutliveCompositorsAndLyricsDoNot) {
  EngineState& engine = Engine();
  EXPECT_TRUE(engine.logo_visible);
  EXPECT_FALSE(engine.subtitle_visible);
  EXPECT_FALSE(engine.lyric_visible);
  // Without a compositor the switches are kept and the lyric calls do nothing.
  SetLogoImageVisible(false);
  SetSubtitleVisible(true);
  SetEmbeddedLrcVisible(true);
  SetSubtitleText(std::u16string(300, u'x').c_str());
  SetSubtitleText(nullptr);
  const auto block = OneLineBlock();
  SetEmbeddedLrc(block.data(), static_cast<int32_t>(block.size()));
  AdjustEmbeddedLrcTimeLine(0, 1500);
  EXPECT_FALSE(engine.logo_visible);
  EXPECT_TRUE(engine.subtitle_visible && engine.lyric_visible);
  EXPECT_EQ(engine.subtitle_text, std::u16string(256, u'x'));

  ASSERT_NE(EnsureCompositor(), nullptr);
  EXPECT_FALSE(engine.compositor->overlays().HasLyrics());
  SetEmbeddedLrc(block.data(), static_cast<int32_t>(block.size()));
  EXPECT_TRUE(engine.compositor->overlays().HasLyrics());
  SetEmbeddedLrc(nullptr, 1000);
  EXPECT_FALSE(engine.compositor->overlays().HasLyrics());

  SetGlobalVideoFormat(640, 360, 15);  // a new compositor
  ASSERT_NE(engine.compositor, nullptr);
  EXPECT_FALSE(engine.compositor->overlays().HasLyrics());
  EXPECT_EQ(engine.compositor->overlays().logos()[0].width, 81);
  EXPECT_EQ(engine.subtitle_text.size(), 256u);
  EXPECT_FALSE(engine.logo_visible);

  const std::vector<uint8_t> hundred(100, 0);
  SetEmbeddedLrc(block.data(), static_cast<int32_t>(block.size()));
  SetEmbeddedLrc(hundred.data(), 100);
  EXPECT_FALSE(engine.compositor->overlays().HasLyrics());
  SetEmbeddedLrc(block.data(), -5);
  EXPECT_FALSE(engine.compositor->overlays().HasLyrics());
}

// A composed frame of the engine at 480x360 over a plain grey background from the fixture image
// plug-in, through the exports.
class LyricFrames {
 public:
  static constexpr int kWidth = 480;
  static constexpr int kHeight = 360;
  static constexpr uint8_t kGrey = 90;

  LyricFrames() : quilla_("Quilla.so") {}

  bool Start() {
    if (!quilla_.ok())
      return false;
    SetGlobalVideoFormat(kWidth, kHeight, 15);
    if (AddVideoImageSource(u"bg", u"bg.png") != 0 || !StartSource(u"bg"))
      return false;
    inst_ = quilla_.FindInstance(u"bg.png");
    return inst_ != nullptr && SetOutputBackgroundVideo(u"bg") == 0;
  }

  // The frame composed from a background picture handed over now, so after every export call
  // made before; empty when none comes within 20 s.
  std::vector<uint8_t> NextFrame() {
    std::vector<uint8_t> picture(static_cast<size_t>(kWidth) * kHeight * 3, kGrey);
    const uint32_t stamp = ++stamp_;
    if (!quilla_.PushPicture(inst_, kWidth, kHeight, 24, picture.data(), stamp))
      return {};
    std::vector<uint8_t> frame(picture.size());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      uint32_t timestamp = stamp - 1;
      int32_t format = 0;
      int32_t size = static_cast<int32_t>(frame.size());
      if (GetResultImage(&timestamp, &format, frame.data(), &size, 0) > 0 && timestamp == stamp)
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
  FixturePlugin quilla_;
  void* inst_ = nullptr;
  uint32_t stamp_ = 1000;
};

// SetEmbeddedLrc with a null block switches the lyrics off, as a block of 156 bytes or less does,
// whatever the length says; the block is never read (a sanitizer run would see a read).
TEST_F(OverlayExportsTest, NullLyricBlockSwitchesTheLyricsOff) {
  LyricFrames frames;
  ASSERT_TRUE(frames.Start());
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
      {"a block of the header alone", header_only.data(), 156},
      {"a block of 100 bytes", header_only.data(), 100},
  };
  SetEmbeddedLrcVisible(true);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    SetEmbeddedLrc(lyrics.data(), static_cast<int32_t>(lyrics.size()));
    AdjustEmbeddedLrcTimeLine(0, 2000);  // inside the first line
    const std::vector<uint8_t> shown = frames.NextFrame();
    ASSERT_FALSE(shown.empty());
    EXPECT_GT(LyricFrames::LyricPixels(shown), 1000);
    SetEmbeddedLrc(c.block, c.length);
    const std::vector<uint8_t> off = frames.NextFrame();
    ASSERT_FALSE(off.empty());
    EXPECT_EQ(LyricFrames::LyricPixels(off), 0);
    // Setting the clock again brings nothing back.
    AdjustEmbeddedLrcTimeLine(0, 2000);
    EXPECT_EQ(LyricFrames::LyricPixels(frames.NextFrame()), 0);
  }
  Terminate();
}

}  // namespace
