// Copyright the Velmora authors.
// The engine's pipeline: overlay switches and subtitle text shared with every compositor, lyrics
// that belong to one compositor, and null arguments ignored.

#include "engine/control/pipeline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/compose/video_process_thread.h"
#include "engine/control/engine.h"
#include "engine/testing/engine_test_support.h"
#include "engine/testing/overlay_test_support.h"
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
  pipeline.SetEmbeddedLrc(nullptr, 1000);
  EXPECT_TRUE(pipeline.compositor()->overlays().HasLyrics());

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

}  // namespace
