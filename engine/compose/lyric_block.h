// Copyright the Velmora authors.
// The lyric data block the host hands to SetEmbeddedLrc, and what is read out of it.
//
// Layout (little-endian, texts UTF-16):
//
//   offset  size      field
//        0     4      end position: song position in ms after which nothing is drawn
//        4     4      not used
//        8     4      line count
//       12    72      first header text: 36 units, null-terminated unless all 36 are used
//       84    72      second header text
//      156  224 x n   line records:
//                       0   4  start (ms)
//                       4   4  end (ms)
//                       8  72  text, 36 units
//                      80 144  36 character durations (ms); the list ends at the first value <= 0
//
// The block is untrusted: records are read only while the block holds a whole one and fewer
// than the line count were read (a negative count reads none); texts end at their first null or
// after 36 units; the first line with an empty text ends the lines.

#ifndef ENGINE_COMPOSE_LYRIC_BLOCK_H_
#define ENGINE_COMPOSE_LYRIC_BLOCK_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

inline constexpr size_t kLyricHeaderBytes = 156;
inline constexpr size_t kLyricRecordBytes = 224;
inline constexpr size_t kLyricTextUnits = 36;

struct LyricLine {
  int32_t start_ms = 0;
  int32_t end_ms = 0;
  std::u16string text;                // 1 to 36 units, no null
  std::vector<int32_t> durations_ms;  // the positive durations before the first value <= 0
};

struct LyricSheet {
  int32_t end_position_ms = 0;
  std::u16string title;     // first header text, shown above the middle of the title card
  std::u16string subtitle;  // second header text, shown below it
  std::vector<LyricLine> lines;
};

// Reads a block of |length| bytes. Null (lyrics off) when |block| is null or |length| is at most
// 156 bytes, the size of the header alone.
std::optional<LyricSheet> ParseLyricBlock(const void* block, int64_t length);

#endif  // ENGINE_COMPOSE_LYRIC_BLOCK_H_
