// Copyright the Velmora authors.

#include "engine/compose/lyric_block.h"

namespace {

// Builds a little-endian 32-bit value from single bytes, so the result does not depend on the
// host's byte order or on the alignment of p; the cast back gives the two's-complement value, e.g.
// bytes FF FF FF FF read as -1.
int32_t ReadInt32(const uint8_t* p) {
  const uint32_t value = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
  return static_cast<int32_t>(value);
}

// Up to 36 units, ending at the first null.
std::u16string ReadText(const uint8_t* p) {
  std::u16string text;
  for (size_t i = 0; i < kLyricTextUnits; ++i) {
    // Each unit is two little-endian bytes, low byte first.
    const char16_t unit = static_cast<char16_t>(p[i * 2] | (p[i * 2 + 1] << 8));
    if (unit == 0)
      break;
    text.push_back(unit);
  }
  return text;
}

}  // namespace

std::optional<LyricSheet> ParseLyricBlock(const void* block, int64_t length) {
  // At least one byte past the header is needed; a length exactly equal to the header size gives
  // null, not an empty sheet.
  if (block == nullptr || length <= static_cast<int64_t>(kLyricHeaderBytes))
    return std::nullopt;
  const uint8_t* bytes = static_cast<const uint8_t*>(block);
  LyricSheet sheet;
  sheet.end_position_ms = ReadInt32(bytes + VELMORA_LYRIC_END_POSITION_OFFSET);
  const int32_t count = ReadInt32(bytes + VELMORA_LYRIC_LINE_COUNT_OFFSET);
  sheet.title = ReadText(bytes + VELMORA_LYRIC_TITLE_OFFSET);
  sheet.subtitle = ReadText(bytes + VELMORA_LYRIC_SECOND_TITLE_OFFSET);
  // The check above makes length larger than the header, so this subtraction cannot wrap.
  const uint64_t body = static_cast<uint64_t>(length) - kLyricHeaderBytes;
  const uint64_t whole_records = body / kLyricRecordBytes;
  const uint64_t wanted = count > 0 ? static_cast<uint64_t>(count) : 0;
  // Takes the smaller of the stated count and the records that fit whole, e.g. count 10 with a
  // body of 3.5 records reads 3, and a negative count reads none.
  const uint64_t records = wanted < whole_records ? wanted : whole_records;
  for (uint64_t i = 0; i < records; ++i) {
    const uint8_t* record = bytes + VELMORA_LYRIC_RECORD_OFFSET(i);
    LyricLine line;
    line.text = ReadText(record + VELMORA_LYRIC_RECORD_TEXT_OFFSET);
    if (line.text.empty())
      break;  // this line and every one after it are absent
    line.start_ms = ReadInt32(record + VELMORA_LYRIC_RECORD_START_OFFSET);
    line.end_ms = ReadInt32(record + VELMORA_LYRIC_RECORD_END_OFFSET);
    for (size_t k = 0; k < kLyricTextUnits; ++k) {
      // The durations are 4-byte values following one another, at most one per text unit.
      const int32_t duration = ReadInt32(record + VELMORA_LYRIC_RECORD_DURATIONS_OFFSET + k * 4);
      if (duration <= 0)
        break;
      line.durations_ms.push_back(duration);
    }
    sheet.lines.push_back(std::move(line));
  }
  return sheet;
}
