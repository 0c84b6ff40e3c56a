// Copyright the Velmora authors.

#include "engine/compose/lyric_clock.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kEvenX = 10;
constexpr int kEvenY = 3;
constexpr int kOddRightMargin = 10;
constexpr int kOddY = 60;

LyricShot Place(int line, const TextSize& size, int band_width) {
  LyricShot shot{line, kEvenX, kEvenY, size.width, size.height};
  if (line % 2 == 1) {
    shot.y = kOddY;
    shot.x = band_width - size.width - 2 * kOddRightMargin < 0
                 ? kEvenX
                 : band_width - size.width - kOddRightMargin;
  }
  return shot;
}

}  // namespace

void CLyricClock::Adjust(uint32_t now_ms, int32_t offset_ms, int32_t position_ms) {
  set_ = true;
  adjusted_at_ms_ = now_ms;
  // Kept in 64 bits so that subtracting one 32-bit value from another cannot overflow.
  position_at_adjust_ms_ = static_cast<int64_t>(position_ms) - offset_ms;
  // The search restarts from the first line, so a backward jump can find lines before the previous
  // current one.
  search_ = 0;
}

std::optional<int64_t> CLyricClock::SongPosition(uint32_t now_ms) const {
  if (!set_)
    return std::nullopt;
  // Signed: a frame stamped just before the adjustment is a moment early, not 49 days late.
  const int32_t elapsed = static_cast<int32_t>(now_ms - adjusted_at_ms_);
  // Example: adjusted at 10, now 5: the unsigned difference wraps, and the signed cast turns it
  // into -5.
  return position_at_adjust_ms_ + elapsed;
}

LyricFrame CLyricClock::Plan(const LyricSheet& sheet,
                             const SizeOf& size_of,
                             uint32_t now_ms,
                             int band_width) {
  LyricFrame frame;
  const std::optional<int64_t> position = SongPosition(now_ms);
  if (!position || *position > sheet.end_position_ms)
    return frame;
  const int64_t t = *position;
  const size_t count = sheet.lines.size();
  // An empty sheet returns here, before lines[0] is read below.
  if (search_ >= count)
    return frame;
  // Example: first line starting at 5000 with t 3700 leads by 1300, more than 1200, so the title
  // card shows; at t 3800 the lead is exactly 1200 and lines are looked for.
  if (static_cast<int64_t>(sheet.lines[0].start_ms) - t > kTitleCardLeadMs) {
    frame.kind = LyricFrame::Kind::kTitleCard;
    return frame;
  }
  size_t current = count;
  for (size_t i = search_; i < count; ++i) {
    const int64_t until = i + 1 < count ? sheet.lines[i + 1].start_ms : sheet.lines[i].end_ms;
    // Both comparisons are strict, so at exactly a line's start no line is current and the frame
    // shows nothing.
    if (sheet.lines[i].start_ms < t && t < until) {
      current = i;
      break;
    }
  }
  if (current == count)
    return frame;
  size_t partner = count;
  if (current % 2 == 0) {
    if (current + 1 < count)
      partner = current + 1;
  } else {
    partner = current - 1;
    if (sheet.lines[current].end_ms - t < kPartnerSwitchMs && current + 1 < count)
      partner = current + 1;
  }
  if (partner == count)
    return frame;
  // The search position moves only when a frame shows lines, so the next frame scans from this
  // line instead of from the first.
  search_ = current;
  frame.kind = LyricFrame::Kind::kLines;
  const TextSize& current_size = size_of(current);
  frame.current = Place(static_cast<int>(current), current_size, band_width);
  frame.sung_width =
      SungWidth(sheet.lines[current], current_size, t - sheet.lines[current].start_ms);
  frame.partner = Place(static_cast<int>(partner), size_of(partner), band_width);
  // Only a partner before the current line is drawn in the sung look.
  frame.partner_sung = partner < current;
  return frame;
}

int SungWidth(const LyricLine& line, const TextSize& size, int64_t elapsed_ms) {
  // Walks no further than the shortest of durations, measured widths and text, so none is indexed
  // past its end.
  const size_t steps =
      std::min({line.durations_ms.size(), size.char_widths.size(), line.text.size()});
  int64_t sum = 0;
  int64_t left = elapsed_ms;
  for (size_t i = 0; i < steps; ++i) {
    const int64_t duration = line.durations_ms[i];
    // Example: widths 20 and 20, durations 100 and 100, elapsed 150: the first duration is passed,
    // so sum 20 and 50 left; the second covers 50, adding 50/100 x 20 = 10 for a sum of 30.
    if (duration >= left) {
      sum += std::llround(static_cast<double>(left) / static_cast<double>(duration) *
                          size.char_widths[i]);
      break;
    }
    sum += size.char_widths[i];
    left -= duration;
  }
  return sum > 0 && sum < size.width ? static_cast<int>(sum) : size.width;
}
