// Copyright the Velmora authors.
// The lyric data block the host hands to SetEmbeddedLrc, and what is read out of it.
//
// The layout is velmora_lyric_block.h's. The block is untrusted: records are read only while the
// block holds a whole one and fewer than the line count were read (a negative count reads none);
// texts end at their first null or after 36 units; the first line with an empty text ends the
// lines.

#ifndef ENGINE_COMPOSE_LYRIC_BLOCK_H_
#define ENGINE_COMPOSE_LYRIC_BLOCK_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "velmora_lyric_block.h"

inline constexpr size_t kLyricHeaderBytes = VELMORA_LYRIC_HEADER_BYTES;
inline constexpr size_t kLyricRecordBytes = VELMORA_LYRIC_RECORD_BYTES;
inline constexpr size_t kLyricTextUnits = VELMORA_LYRIC_TEXT_UNITS;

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
// the size of the header alone.
std::optional<LyricSheet> ParseLyricBlock(const void* block, int64_t length);

#endif  // ENGINE_COMPOSE_LYRIC_BLOCK_H_
