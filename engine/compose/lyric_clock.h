// Copyright the Velmora authors.
// CLyricClock: the song position of the embedded lyrics and what to show at it. Plain,
// single-threaded code with the time handed in; the lyric renderer feeds it the host's clock
// adjustments and asks it for each frame.
//
// The clock: Adjust(now, offset, position) makes the song position position - offset at |now|,
// advancing in real time from there (backwards jumps too). Until the first Adjust there is no
// song position and nothing is shown.
//
// A frame at song position t shows (Plan):
//   - nothing after the sheet's end position, without lines, or before the clock is set;
//   - the title card while the first line starts more than 1.2 s after t;
//   - else the current line c (the first line, from the search position on, with start < t and
//     t before the next line's start, or before its own end for the last line) with its partner:
//     the next line for an even c; the previous line for an odd c, or the next one within the
//     last 500 ms of c when there is one. Without a partner, or without a current line, nothing.
// Even lines sit top-left at (10, 3) of the 120-line lyric band, odd lines right-aligned 10
// pixels from the right edge at y 60 (at x 10 when they do not fit).

#ifndef ENGINE_COMPOSE_LYRIC_CLOCK_H_
#define ENGINE_COMPOSE_LYRIC_CLOCK_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "engine/compose/lyric_block.h"

// A measured text: its box and, for a lyric line, one width per character (UTF-16 unit).
struct TextSize {
  int width = 0;
  int height = 0;
  std::vector<int> char_widths;
};

// One line as a frame shows it, in lyric band coordinates (from the band's top-left corner).
struct LyricShot {
  int line = -1;
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

struct LyricFrame {
  enum class Kind { kNothing, kTitleCard, kLines };
  Kind kind = Kind::kNothing;
  LyricShot current;
  LyricShot partner;
  bool partner_sung = false;  // the partner precedes the current line (drawn as sung)
  int sung_width = 0;         // of the current line, 1 .. its width
};

class CLyricClock {
 public:
  static constexpr int64_t kTitleCardLeadMs = 1200;
  static constexpr int64_t kPartnerSwitchMs = 500;

  void Adjust(uint32_t now_ms, int32_t offset_ms, int32_t position_ms);
  // The song position at |now_ms|; none until the first Adjust.
  std::optional<int64_t> SongPosition(uint32_t now_ms) const;

  // What a frame at |now_ms| shows of |sheet| in a band |band_width| pixels wide; |size_of| gives
  // the measure of a line (asked only for the lines shown). Moves the search position to the
  // current line.
  using SizeOf = std::function<const TextSize&(size_t line)>;
  LyricFrame Plan(const LyricSheet& sheet, const SizeOf& size_of, uint32_t now_ms, int band_width);

  // Looks for the current line from the first line again (a new sheet).
  void Rewind() { search_ = 0; }

 private:
  bool set_ = false;
  uint32_t adjusted_at_ms_ = 0;
  int64_t position_at_adjust_ms_ = 0;
  size_t search_ = 0;
};

// How much of |line| (measured |size|) is sung |elapsed_ms| after its start: walking the
// character durations, whole characters for each duration that has passed and the passed share
// of the character being sung. A sum of 0, or one reaching the line's width, counts as the whole
// line (so a line without durations shows fully sung).
int SungWidth(const LyricLine& line, const TextSize& size, int64_t elapsed_ms);

#endif  // ENGINE_COMPOSE_LYRIC_CLOCK_H_
