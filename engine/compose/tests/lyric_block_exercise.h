// Copyright the Velmora authors.
// One run of the lyric code over an arbitrary block: parsing, measuring every line and header,
// the clock's decisions at times taken from the bytes, and drawing a few frames. The fuzzer and
// the corpus test both run it; any crash, sanitizer report or hang is the failure.

#ifndef ENGINE_COMPOSE_TESTS_LYRIC_BLOCK_EXERCISE_H_
#define ENGINE_COMPOSE_TESTS_LYRIC_BLOCK_EXERCISE_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/compose/lyric_block.h"
#include "engine/compose/lyric_clock.h"
#include "engine/compose/lyric_renderer.h"
#include "engine/compose/overlay_text.h"

inline void ExerciseLyricBlock(const uint8_t* data, size_t size) {
  static CTextPainter painter;
  static PangoFontDescription* font = NewLyricFont(painter);
  // Song times to look at: the first 16 bytes when there are that many, else fixed ones.
  int32_t times[4] = {0, 1500, 65000, -1};
  if (size >= sizeof(times))
    std::memcpy(times, data, sizeof(times));

  const auto sheet = ParseLyricBlock(data, static_cast<int64_t>(size));
  if (sheet) {
    std::vector<TextSize> sizes;
    for (const LyricLine& line : sheet->lines)
      sizes.push_back(MeasureText(painter, font, line.text, true));
    MeasureText(painter, font, sheet->title, false);
    MeasureText(painter, font, sheet->subtitle, false);
    CLyricClock clock;
    clock.Adjust(0, 0, 0);
    for (int32_t t : times) {
      const LyricFrame frame = clock.Plan(
          *sheet, [&](size_t line) -> const TextSize& { return sizes[line]; },
          static_cast<uint32_t>(t), 320);
      // The sung width lies within the line; a line of only invisible characters is 0 wide.
      if (frame.kind == LyricFrame::Kind::kLines &&
          (frame.sung_width < 0 || frame.sung_width > frame.current.width ||
           (frame.sung_width == 0 && frame.current.width > 0)))
        __builtin_trap();
    }
  }

  // The renderer end to end on a small frame, as the compositor runs it.
  constexpr int kWidth = 160, kHeight = 120;
  std::vector<uint8_t> frame(kWidth * kHeight * 3, 0x40);
  CLyricRenderer renderer;
  renderer.Load(data, static_cast<int64_t>(size));
  renderer.AdjustTimeLine(times[3], times[2], 1000);
  for (int32_t t : times)
    renderer.Draw(painter, 1000 + static_cast<uint32_t>(t), frame.data(), kWidth, kHeight);
}

#endif  // ENGINE_COMPOSE_TESTS_LYRIC_BLOCK_EXERCISE_H_
