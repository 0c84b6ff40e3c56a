// Copyright the Velmora authors.
// The overlay exports over the engine state: process-wide switches and subtitle text that every
// compositor gets, lyrics that belong to one compositor, and null arguments ignored.

#include "engine/control/pipeline_control.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/compose/video_process_thread.h"
#include "engine/control/engine_state.h"
#include "engine/testing/engine_test_support.h"
#include "engine/testing/overlay_test_support.h"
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
  SetEmbeddedLrc(nullptr, 1000);
  EXPECT_TRUE(engine.compositor->overlays().HasLyrics());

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

}  // namespace
