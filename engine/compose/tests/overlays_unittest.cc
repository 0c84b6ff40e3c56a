// Copyright the Velmora authors.
// The overlays on composed frames: what each draws where, the cached drawings against drawing
// afresh, the lyric inbox under a drawing compositor thread, and snapshots of composed frames
// under build/artefacts/ for a person to look at.

#include "engine/compose/overlays.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "engine/compose/frame_composer.h"
#include "engine/testing/overlay_test_support.h"

namespace {

using Clock = ManualOverlayClock;

// The manual tick count at which the lyrics are set to song position 0; FrameAtSong adds the song
// time in ms to it.
constexpr uint32_t kAdjustedAt = 100000;
// Any overlay pixel that happens to equal this colour counts as unchanged in ChangedPixels.
constexpr uint8_t kGrey[3] = {90, 70, 50};  // B, G, R of the background

// Each line's beats add up to 4 x 500 + 8 x 250 = 4000 ms, the same as each line's span from start
// to end.
std::vector<uint8_t> TwoLineBlock() {
  // Each line: 4 characters of 500 ms, then 8 of 250 ms.
  const std::vector<int32_t> beats = {500, 500, 500, 500, 250, 250, 250, 250, 250, 250, 250, 250};
  return LyricBlockBuilder(60000, u"Velmora Test Song", u"Sung by the Test Suite")
      .Line(5000, 9000, u"First line sung here", beats)
      .Line(9000, 13000, u"第二行还在等待", beats)
      .Build();
}

// A composer of |width| x |height| over a plain background, with the manual clock.
class OverlayComposer {
 public:
  // The manual clock is installed only around Init and cleared straight after, so the setting does
  // not outlive this constructor.
  OverlayComposer(int width, int height) : width_(width), height_(height) {
    SetOverlayClockForTesting(Clock::Clock());
    composer_.Init(4, width, height, width / 2, height / 2);
    SetOverlayClockForTesting({});
    composer_.ResizeLayer(0, 1);
    std::vector<uint8_t> background;
    for (int i = 0; i < width * height; ++i)
      background.insert(background.end(), kGrey, kGrey + 3);
    // One 24-bit picture of width x height pixels filled with kGrey, so every pixel the overlays
    // leave alone reads back as kGrey.
    composer_.StorePicture(0, 0, background.data(), static_cast<int>(background.size()), width,
                           height, 24);
  }

  COverlays& overlays() { return composer_.overlays(); }

  // A failed Compose is recorded by the EXPECT, but the buffer is still returned for the caller's
  // checks.
  std::vector<uint8_t> Frame() {
    std::vector<uint8_t> frame(static_cast<size_t>(width_) * height_ * 3);
    int length = 0;
    EXPECT_TRUE(composer_.Compose(frame.data(), frame.size(), &length));
    return frame;
  }

  // The frame at song position |t| ms of lyrics adjusted to 0 at kAdjustedAt.
  std::vector<uint8_t> FrameAtSong(int64_t t) {
    // tick_ms is shared by every OverlayComposer; the uint32_t cast lets the sum wrap like the
    // tick count itself.
    Clock::tick_ms = kAdjustedAt + static_cast<uint32_t>(t);
    return Frame();
  }

  // Visibility is set before loading, and the tick is set to kAdjustedAt before the adjustment, so
  // song position 0 is tied to that tick.
  void LoadAndStartLyrics(const std::vector<uint8_t>& block) {
    overlays().settings().SetLyricVisible(true);
    overlays().LoadLyrics(block.data(), static_cast<int64_t>(block.size()));
    Clock::tick_ms = kAdjustedAt;
    overlays().AdjustLyricTimeLine(0, 0);
  }

 private:
  int width_, height_;
  CFrameComposer composer_;
};

// The rectangle (picture coordinates, top-down) of the pixels that differ from the background.
struct Changed {
  // INT32_MAX and -1 make an empty rectangle, so when count is 0, left is greater than right and
  // top is greater than bottom.
  int left = INT32_MAX, top = INT32_MAX, right = -1, bottom = -1;
  int count = 0;
};
// y is a top-down picture row, while the frame is stored bottom-up: y = 0 reads buffer row height
// - 1.
Changed ChangedPixels(const std::vector<uint8_t>& frame, int width, int height) {
  Changed c;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint8_t* p = &frame[(static_cast<size_t>(height - 1 - y) * width + x) * 3];
      if (p[0] == kGrey[0] && p[1] == kGrey[1] && p[2] == kGrey[2])
        continue;
      ++c.count;
      c.left = std::min(c.left, x);
      c.right = std::max(c.right, x);
      c.top = std::min(c.top, y);
      c.bottom = std::max(c.bottom, y);
    }
  }
  return c;
}

// The same bottom-up addressing as ChangedPixels; the three bytes pointed at are B, G and R.
const uint8_t* At(const std::vector<uint8_t>& frame, int width, int height, int x, int y) {
  return &frame[(static_cast<size_t>(height - 1 - y) * width + x) * 3];
}

class OverlaysTest : public ::testing::Test {
 protected:
  void TearDown() override { SetOverlayClockForTesting({}); }
};

// 480 and 481 lie either side of the width at which the logo grows from 72 to 81 pixels; the
// date's left bound moves by the same 9 pixels, from width - 90 to width - 99.
TEST_F(OverlaysTest, DateAndLogoSizeFollowTheOutputWidth) {
  struct Case {
    int width;
    int logo_width;
    int date_left;  // the date's layout boxes start here
  } cases[] = {{480, 72, 480 - 90}, {481, 81, 481 - 99}};
  int date_height[2] = {0, 0};
  for (int i = 0; i < 2; ++i) {
    const Case& c = cases[i];
    OverlayComposer composer(c.width, 360);
    // The logo is hidden but still loaded, so logos() has one entry while only the date changes
    // pixels.
    composer.overlays().settings().SetLogoVisible(false);
    const auto frame = composer.Frame();
    ASSERT_EQ(composer.overlays().logos().size(), 1u);
    EXPECT_EQ(composer.overlays().logos()[0].width, c.logo_width);
    EXPECT_EQ(composer.overlays().date_time().text(), "26/12/13 02:52");
    const Changed date = ChangedPixels(frame, c.width, 360);
    ASSERT_GT(date.count, 0);
    EXPECT_GE(date.left, c.date_left);
    // The date starts lower at the larger width: row 26 at 480, row 29 at 481.
    EXPECT_GE(date.top, i == 0 ? 26 : 29);
    EXPECT_LT(date.bottom, 50);
    date_height[i] = date.bottom - date.top;
    WriteFrameSnapshot("overlay_date_" + std::to_string(c.width), frame.data(), c.width, 360);
  }
  EXPECT_GT(date_height[1], date_height[0]);  // 12 pixels against 11
}

TEST_F(OverlaysTest, LogoOffLeavesOnlyTheDateInTheTopRightCorner) {
  for (int width : {480, 1280}) {
    const int height = width * 3 / 4;
    OverlayComposer composer(width, height);
    const auto with_logo = composer.Frame();
    WriteFrameSnapshot("overlay_logo_" + std::to_string(width), with_logo.data(), width, height);
    const Changed on = ChangedPixels(with_logo, width, height);
    EXPECT_LE(on.top, 10 + 2);  // the logo's artwork reaches its top line, 10 from the top
    composer.overlays().settings().SetLogoVisible(false);
    const Changed off = ChangedPixels(composer.Frame(), width, height);
    EXPECT_GT(off.count, 0);
    EXPECT_GE(off.top, 26);  // only the date's boxes
    EXPECT_LT(off.bottom, 50);
  }
}

// 300 units keep 256, but 255 units followed by a surrogate pair keep only 255, since 256 would
// cut the pair; an embedded NUL at index 2 keeps 2.
TEST_F(OverlaysTest, SubtitleKeepsTheFirst256UnitsAndShowsBadTextSensibly) {
  struct Case {
    std::u16string text;
    size_t kept;
  } cases[] = {
      {std::u16string(300, u'a'), 256},
      {std::u16string(255, u'a') + u"\xD83D\xDE00" + u"b", 255},  // a pair is not split
      {std::u16string(u"ab\0cd", 5), 2},
      {u"", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(COverlaySettings::KeptSubtitleText(c.text).size(), c.kept);
  // Each unpaired surrogate becomes the same three-byte sequence; the newline, DEL and ESC each
  // become one space.
  EXPECT_EQ(DisplayText(u"a\xD800"
                        u"b\xDC00\n\x7F\x1B"),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD   ");
  EXPECT_EQ(DisplayText(u"\xD83D\xDE00"), "\xF0\x9F\x98\x80");

  OverlayComposer composer(480, 360);
  composer.overlays().settings().SetSubtitleVisible(true);
  composer.overlays().settings().SetSubtitleText(u"Live from the test studio, 字幕 ✓");
  const auto frame = composer.Frame();
  WriteFrameSnapshot("overlay_subtitle", frame.data(), 480, 360);
  // Yellow fill inside the bottom band, nothing of the subtitle above it.
  bool yellow = false;
  // Rows 310 to 359 form the bottom band; the yellow test reads B below 60 and G, R high.
  for (int y = 310; y < 360; ++y) {
    for (int x = 0; x < 480; ++x) {
      const uint8_t* p = At(frame, 480, 360, x, y);
      yellow |= p[0] < 60 && p[1] > 230 && p[2] > 240;
    }
  }
  EXPECT_TRUE(yellow);
  // With the logo hidden, turning the subtitle on may change nothing in rows 0 to 309.
  composer.overlays().settings().SetLogoVisible(false);
  composer.overlays().settings().SetSubtitleVisible(false);
  const auto without = composer.Frame();
  composer.overlays().settings().SetSubtitleVisible(true);
  const auto with = composer.Frame();
  for (int y = 0; y < 310; ++y)
    ASSERT_EQ(std::memcmp(At(with, 480, 360, 0, y), At(without, 480, 360, 0, y), 480 * 3), 0) << y;
  // Unpaired surrogates and control characters draw, and the compositor goes on.
  composer.overlays().settings().SetSubtitleText(u"\xD800\x0001\xDFFF\t\r\n end");
  // Text of lone surrogates and control characters still draws something, so the frame differs
  // from the one without a subtitle.
  EXPECT_NE(composer.Frame(), without);
}

TEST_F(OverlaysTest, LyricsProgressWithSungAndUnsungParts) {
  OverlayComposer composer(480, 360);
  composer.LoadAndStartLyrics(TwoLineBlock());
  const auto card = composer.FrameAtSong(1000);
  EXPECT_EQ(composer.overlays().lyrics().last_frame().kind, LyricFrame::Kind::kTitleCard);
  WriteFrameSnapshot("overlay_lyrics_title_card", card.data(), 480, 360);
  const Changed title = ChangedPixels(card, 480, 360);
  EXPECT_LT(title.top, 180 - 10);  // above and below the middle
  EXPECT_GT(title.bottom, 180 + 10);

  const auto mid = composer.FrameAtSong(6200);  // 2 characters and a bit of line 0 sung
  const LyricFrame& shown = composer.overlays().lyrics().last_frame();
  ASSERT_EQ(shown.kind, LyricFrame::Kind::kLines);
  EXPECT_EQ(shown.current.line, 0);
  EXPECT_EQ(shown.partner.line, 1);
  WriteFrameSnapshot("overlay_lyrics_mid_line", mid.data(), 480, 360);
  // Blue fill left of the sung width, white fill right of it, in line 0's box.
  const int split = shown.current.x + shown.sung_width;
  ASSERT_GT(shown.sung_width, 0);
  ASSERT_LT(shown.sung_width, shown.current.width);
  int blue_left = 0, blue_right = 0, white_right = 0;
  // The lyric frame's y counts from a band that starts at row 240 of the 360-row picture.
  for (int y = 240 + shown.current.y; y < 240 + shown.current.y + shown.current.height; ++y) {
    for (int x = shown.current.x; x < shown.current.x + shown.current.width; ++x) {
      const uint8_t* p = At(mid, 480, 360, x, y);
      const bool blue = p[0] > 200 && p[1] < 40 && p[2] < 40;
      const bool white = p[0] > 240 && p[1] > 240 && p[2] > 240;
      (x < split ? blue_left : blue_right) += blue;
      white_right += white && x >= split;
    }
  }
  EXPECT_GT(blue_left, 20);
  EXPECT_EQ(blue_right, 0);
  EXPECT_GT(white_right, 20);

  // During line 1, line 0 is wholly sung above it, in its last 500 ms as well.
  for (int64_t t : {10000, 12800}) {
    composer.FrameAtSong(t);
    const LyricFrame& late = composer.overlays().lyrics().last_frame();
    EXPECT_EQ(late.current.line, 1);
    EXPECT_EQ(late.partner.line, 0);
    EXPECT_TRUE(late.partner_sung);
  }
}

// At each time, a composer that has drawn the earlier frames must give the same bytes as one built
// afresh for that time alone.
TEST_F(OverlaysTest, CachedDrawingsEqualFreshOnesAndSungWidthMovesDrawNothingNew) {
  const auto block = TwoLineBlock();
  OverlayComposer cached(480, 360);
  cached.overlays().settings().SetSubtitleVisible(true);
  cached.overlays().settings().SetSubtitleText(u"Cached subtitle");
  cached.LoadAndStartLyrics(block);
  int lyric_renders = 0;
  for (int64_t t : {1000, 2000, 5600, 5900, 6300, 6700, 7300, 9400, 9800}) {
    SCOPED_TRACE(t);
    const auto frame = cached.FrameAtSong(t);
    OverlayComposer fresh(480, 360);
    fresh.overlays().settings().SetSubtitleVisible(true);
    fresh.overlays().settings().SetSubtitleText(u"Cached subtitle");
    fresh.LoadAndStartLyrics(block);
    ASSERT_EQ(frame, fresh.FrameAtSong(t));
    if (t == 5900)
      lyric_renders = cached.overlays().lyrics().renders();
    if (t == 7300) {  // the sung width moved over three frames of line 0
      EXPECT_EQ(cached.overlays().lyrics().renders(), lyric_renders);
    }
  }
  // Over nine frames, the subtitle and the date are each drawn once.
  EXPECT_EQ(cached.overlays().subtitle().renders(), 1);
  EXPECT_EQ(cached.overlays().date_time().renders(), 1);
}

TEST_F(OverlaysTest, ShortOrNullBlockSwitchesTheLyricsOff) {
  OverlayComposer composer(480, 360);
  // The frame with no lyrics loaded; after each refused load, the frame must return to it.
  const auto none = composer.FrameAtSong(6000);
  const std::vector<uint8_t> hundred(100, 0x41);
  for (const void* off :
       {static_cast<const void*>(nullptr), static_cast<const void*>(hundred.data())}) {
    composer.LoadAndStartLyrics(TwoLineBlock());
    EXPECT_NE(composer.FrameAtSong(6000), none);
    // A null pointer with a length of 5000, or a real 100-byte buffer: both must turn the lyrics
    // off.
    composer.overlays().LoadLyrics(off, off == nullptr ? 5000 : 100);
    EXPECT_FALSE(composer.overlays().HasLyrics());
    EXPECT_EQ(composer.FrameAtSong(6000), none);
  }
}

TEST_F(OverlaysTest, LoadingWhileTheCompositorDrawsNeverWaitsOrTears) {
  OverlayComposer composer(320, 240);
  composer.overlays().settings().SetLyricVisible(true);
  composer.overlays().settings().SetSubtitleVisible(true);
  std::atomic<bool> done{false};
  std::atomic<int> frames{0};
  // Frame runs on this thread until done, while the main thread keeps loading and changing
  // settings.
  std::thread compositor([&] {
    while (!done) {
      composer.Frame();
      ++frames;
    }
  });
  const auto block = TwoLineBlock();
  std::vector<uint8_t> garbage(block.size());
  // Bytes made from the index, of the same size as the real block.
  for (size_t i = 0; i < garbage.size(); ++i)
    garbage[i] = static_cast<uint8_t>(i * 131 + 7);
  for (int i = 0; i < 200; ++i) {
    const auto& bytes = i % 3 == 0 ? garbage : block;
    // Every third load is garbage, and each length is cut by 0 to 4 bytes, so parses fail and
    // succeed in turn.
    composer.overlays().LoadLyrics(bytes.data(), static_cast<int64_t>(bytes.size()) - i % 5);
    composer.overlays().AdjustLyricTimeLine(i % 7, 5000 + 37 * i);
    composer.overlays().settings().SetSubtitleText(i % 2 ? u"one" : u"two \xD800");
    composer.overlays().settings().SetLogoVisible(i % 2);
  }
  // Bounded: let the compositor draw a few frames with the last block, then stop it.
  for (int i = 0; i < 500 && frames < 20; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The wait above ends after 20 frames or about 5 s (500 x 10 ms); the count must then show that
  // the compositor kept drawing.
  done = true;
  compositor.join();
  EXPECT_GE(frames.load(), 20);
}

}  // namespace
