// Copyright the Velmora authors.
// The lyric clock and what it shows when, with measured sizes handed in: no Pango, no thread.

#include "engine/compose/lyric_clock.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "engine/compose/lyric_renderer.h"

namespace {

using Kind = LyricFrame::Kind;

constexpr uint32_t kAdjustedAt = 4000000000u;  // near the wrap of the tick count
constexpr int kBand = 480;

LyricLine Line(int32_t start, int32_t end, std::vector<int32_t> durations) {
  return {start, end, u"abcd", std::move(durations)};
}

TextSize Size(int width) {
  return {width, 50, {width / 4, width / 4, width / 4, width - 3 * (width / 4)}};
}

class LyricClockTest : public ::testing::Test {
 protected:
  // The frame at song position |t| (the clock set to 0 at kAdjustedAt).
  LyricFrame At(int64_t t) {
    return clock_.Plan(
        sheet_, [this](size_t line) -> const TextSize& { return sizes_[line]; },
        kAdjustedAt + static_cast<uint32_t>(t), kBand);
  }

  void SetUp() override { clock_.Adjust(kAdjustedAt, 0, 0); }

  LyricSheet sheet_;
  std::vector<TextSize> sizes_;
  CLyricClock clock_;
};

TEST_F(LyricClockTest, TwoLinesTitleCardProgressAndPartners) {
  sheet_.end_position_ms = 20000;
  sheet_.lines = {Line(5000, 8000, {500, 500, 500, 500}), Line(8000, 11000, {1000, 1000})};
  sizes_ = {Size(200), Size(300)};
  struct Case {
    int64_t t;
    Kind kind;
    int current, partner;
    bool partner_sung;
    int sung;
  } cases[] = {
      {0, Kind::kTitleCard, -1, -1, false, 0},    {3799, Kind::kTitleCard, -1, -1, false, 0},
      {3800, Kind::kNothing, -1, -1, false, 0},  // 1.2 s before the first line: card gone
      {5000, Kind::kNothing, -1, -1, false, 0},  // a line begins after its start
      {5750, Kind::kLines, 0, 1, false, 50 + 25}, {7999, Kind::kLines, 0, 1, false, 200},
      {8500, Kind::kLines, 1, 0, true, 38},       // round(500 / 1000 x 75)
      {10700, Kind::kLines, 1, 0, true, 150},     // last 500 ms, no line 2: line 0 stays
      {11000, Kind::kNothing, -1, -1, false, 0},  // the last line ends
      {20001, Kind::kNothing, -1, -1, false, 0},  // past the end position
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    const LyricFrame frame = At(c.t);
    ASSERT_EQ(frame.kind, c.kind);
    if (c.kind != Kind::kLines)
      continue;
    EXPECT_EQ(frame.current.line, c.current);
    EXPECT_EQ(frame.partner.line, c.partner);
    EXPECT_EQ(frame.partner_sung, c.partner_sung);
    EXPECT_EQ(frame.sung_width, c.sung);
  }
  // Even lines top-left, odd lines right-aligned lower down.
  const LyricFrame frame = At(8500);
  EXPECT_EQ(frame.current.x, kBand - 300 - 10);
  EXPECT_EQ(frame.current.y, 60);
  EXPECT_EQ(frame.partner.x, 10);
  EXPECT_EQ(frame.partner.y, 3);
}

TEST_F(LyricClockTest, ThreeLinesNothingWhileTheEvenLastLineIsCurrent) {
  sheet_.end_position_ms = 20000;
  sheet_.lines = {Line(1000, 2000, {}), Line(2000, 3000, {}), Line(3000, 4000, {})};
  sizes_ = {Size(100), Size(470), Size(100)};
  EXPECT_EQ(At(2200).partner.line, 0);
  const LyricFrame late = At(2600);  // last 500 ms of line 1: line 2 comes next
  EXPECT_EQ(late.partner.line, 2);
  EXPECT_FALSE(late.partner_sung);
  EXPECT_EQ(late.current.x, 10);  // 470 pixels do not fit with their margins
  EXPECT_EQ(At(3500).kind, Kind::kNothing);
}

TEST_F(LyricClockTest, AdjustJumpsBothWaysAndNothingShowsBeforeIt) {
  sheet_.end_position_ms = 100000;
  sheet_.lines = {Line(1000, 2000, {}), Line(2000, 3000, {}), Line(64000, 66000, {}),
                  Line(66000, 68000, {})};
  sizes_ = {Size(100), Size(100), Size(100), Size(100)};
  CLyricClock unset;
  EXPECT_FALSE(unset.SongPosition(123456));
  EXPECT_EQ(unset
                .Plan(
                    sheet_, [this](size_t l) -> const TextSize& { return sizes_[l]; }, 1500, kBand)
                .kind,
            Kind::kNothing);
  clock_.Adjust(50, 0, 65000);
  EXPECT_EQ(clock_.SongPosition(50), 65000);
  EXPECT_EQ(clock_.SongPosition(40), 64990);  // a frame stamped just before the adjustment
  EXPECT_EQ(clock_
                .Plan(
                    sheet_, [this](size_t l) -> const TextSize& { return sizes_[l]; }, 60, kBand)
                .current.line,
            2);
  clock_.Adjust(70, 500, 2000);  // back to 1.5 s
  EXPECT_EQ(clock_
                .Plan(
                    sheet_, [this](size_t l) -> const TextSize& { return sizes_[l]; }, 70, kBand)
                .current.line,
            0);
}

TEST(SungWidthTest, WalksTheCharacterDurations) {
  const TextSize size{100, 50, {10, 20, 30, 40}};
  struct Case {
    std::vector<int32_t> durations;
    int64_t elapsed;
    int sung;
  } cases[] = {
      {{100, 100, 100, 100}, 50, 5},
      {{100, 100, 100, 100}, 150, 20},
      {{100, 100, 100, 100}, 399, 100},  // the last character rounds up to the whole line
      {{100, 100}, 1000, 30},            // no durations left: the rest is not sung
      {{}, 10, 100},                     // no durations: the whole line at once
      {{100, 100, 100, 100}, 1, 100},    // nothing sung yet counts as the whole line
      {{INT_MAX, INT_MAX, INT_MAX, INT_MAX}, int64_t{INT_MAX} * 2 + 7, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.elapsed);
    const LyricLine line{0, 0, u"abcd", c.durations};
    EXPECT_EQ(SungWidth(line, size, c.elapsed), c.sung);
  }
}

TEST(SpreadCharacterWidthsTest, MakesTheWidthsAddUp) {
  struct Case {
    int width;
    std::vector<int> widths;
    int spread_width;
    std::vector<int> spread;
  } cases[] = {
      {107, {10, 20, 30, 40}, 107, {11, 21, 31, 44}},  // 7 short: 1 each, the 3 left to the last
      {90, {10, 20, 30, 40}, 100, {10, 20, 30, 40}},   // too many: the width grows
      {100, {10, 20, 30, 40}, 100, {10, 20, 30, 40}},
  };
  for (const Case& c : cases) {
    TextSize size{c.width, 50, c.widths};
    SpreadCharacterWidths(&size);
    EXPECT_EQ(size.width, c.spread_width);
    EXPECT_EQ(size.char_widths, c.spread);
  }
}

}  // namespace
