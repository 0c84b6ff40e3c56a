// Copyright the Velmora authors.

#include "tools/broadcast/lyrics_file.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

#include "base/input_file.h"
#include "tools/broadcast/text_utf16.h"
#include "velmora_lyric_block.h"

namespace broadcast {
namespace {

// The size cap handed to CInputFile::Open; a larger file is refused before it is read.
constexpr uint64_t kMaxFileBytes = 4 * 1024 * 1024;
// Bounds both a line's text and each title text; PutText never writes more units than this, and
// the durations loop in BuildLyricBlock stops at the same count.
constexpr size_t kMaxUnits = VELMORA_LYRIC_TEXT_UNITS;
constexpr size_t kMaxLines = 2000;
// Used only for a last line that has no closing word time and no line or pause after it.
constexpr int32_t kLastLineMs = 4000;
constexpr int32_t kEndAfterLastLineMs = 1000;

// "mm:ss", "mm:ss.x", "mm:ss.xx" or "mm:ss.xxx" in milliseconds.
std::optional<int32_t> ParseTime(std::string_view text) {
  // The minutes are one or two digits before the colon: "1:05" and "01:05" parse, while ":05" and
  // "123:00" do not.
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon > 2)
    return std::nullopt;
  int32_t minutes = 0;
  for (size_t i = 0; i < colon; ++i) {
    if (text[i] < '0' || text[i] > '9')
      return std::nullopt;
    minutes = minutes * 10 + (text[i] - '0');
  }
  std::string_view rest = text.substr(colon + 1);
  // The seconds are exactly two digits, the first 0 to 5, so 00 to 59.
  if (rest.size() < 2 || rest[0] < '0' || rest[0] > '5' || rest[1] < '0' || rest[1] > '9')
    return std::nullopt;
  const int32_t seconds = (rest[0] - '0') * 10 + (rest[1] - '0');
  int32_t fraction_ms = 0;
  rest.remove_prefix(2);
  if (!rest.empty()) {
    // After the seconds there may be only a dot followed by 1 to 3 digits.
    if (rest[0] != '.' || rest.size() < 2 || rest.size() > 4)
      return std::nullopt;
    // The first fraction digit counts 100 ms, the next 10, the last 1: ".5" gives 500, ".25" gives
    // 250. "01:02.25" gives (1*60+2)*1000+250 = 62250.
    int32_t scale = 100;
    for (size_t i = 1; i < rest.size(); ++i, scale /= 10) {
      if (rest[i] < '0' || rest[i] > '9')
        return std::nullopt;
      fraction_ms += (rest[i] - '0') * scale;
    }
  }
  return (minutes * 60 + seconds) * 1000 + fraction_ms;
}

std::string TimeText(int32_t ms) {
  char text[32];
  // Prints hundredths, cutting thousandths: 62255 gives "01:02.25".
  std::snprintf(text, sizeof(text), "%02d:%02d.%02d", ms / 60000, ms / 1000 % 60, ms % 1000 / 10);
  return text;
}

struct Segment {
  int32_t offset_ms = 0;  // from the line's start
  std::u16string text;
};

// One lyric line as written, before the lines around it give it an end.
struct Entry {
  int file_line = 0;
  int32_t start_ms = 0;
  std::optional<int32_t> end_ms;
  std::vector<Segment> segments;
  bool pause = false;  // a time with no text
};

std::string At(int file_line, const std::string& message) {
  return "line " + std::to_string(file_line) + ": " + message;
}

// Splits the text of a lyric line (after its line times) into words with their times, relative
// to |line_start_ms|. Returns false with |*error| on a malformed or backward word time.
bool ParseWords(std::string_view text,
                int32_t line_start_ms,
                int file_line,
                std::vector<Segment>* segments,
                std::optional<int32_t>* end_offset_ms,
                std::string* error) {
  std::string pending;
  int32_t pending_offset = 0;
  bool marked = false;
  // Turns the text gathered since the last word time into one segment at that time's offset. With
  // no text gathered it adds nothing, so two word times in a row leave no empty segment.
  auto flush = [&]() -> bool {
    if (pending.empty())
      return true;
    auto units = ToUtf16(pending);
    if (!units) {
      *error = At(file_line, "the text is not valid UTF-8");
      return false;
    }
    segments->push_back({pending_offset, std::move(*units)});
    pending.clear();
    return true;
  };
  size_t pos = 0;
  while (pos < text.size()) {
    if (text[pos] != '<') {
      pending.push_back(text[pos++]);
      continue;
    }
    const size_t close = text.find('>', pos);
    const auto time = close == std::string_view::npos
                          ? std::nullopt
                          : ParseTime(text.substr(pos + 1, close - pos - 1));
    if (!time) {
      *error = At(file_line, "a word time must look like <mm:ss.xx>");
      return false;
    }
    // Offsets are relative to the line's time. Both previous and pending_offset start at 0, so a
    // word time earlier than the line's own time gives a negative offset and is rejected below.
    const int32_t offset = *time - line_start_ms;
    const int32_t previous = segments->empty() ? 0 : segments->back().offset_ms;
    // pending_offset is included because the text after the latest word time is not flushed yet
    // and so is not in |segments|.
    if (offset < std::max(previous, pending_offset)) {
      *error = At(file_line, "word time <" + TimeText(*time) + "> is earlier than the one before");
      return false;
    }
    if (!flush())
      return false;
    pending_offset = offset;
    marked = true;
    pos = close + 1;
  }
  // Trailing blanks after the closing word time are not a word.
  if (marked && pending.find_first_not_of(" \t") == std::string::npos) {
    *end_offset_ms = pending_offset;
    pending.clear();
  }
  return flush();
}

// Parses one lyric line that starts with '['. Appends an entry per line time, or handles a tag.
bool ParseLine(std::string_view line,
               int file_line,
               Lyrics* lyrics,
               std::optional<int32_t>* length_ms,
               std::vector<Entry>* entries,
               std::string* error) {
  std::vector<int32_t> times;
  // Reads the leading bracket groups. Times accumulate; the first group that is not a time is
  // handled as a tag and ends the line.
  while (!line.empty() && line[0] == '[') {
    const size_t close = line.find(']');
    if (close == std::string_view::npos) {
      *error = At(file_line, "a '[' without its ']'");
      return false;
    }
    const std::string_view inside = line.substr(1, close - 1);
    if (auto time = ParseTime(inside)) {
      times.push_back(*time);
      line.remove_prefix(close + 1);
      continue;
    }
    // After a time, or starting with a digit, it was meant as a time.
    if (!times.empty() || (!inside.empty() && inside[0] >= '0' && inside[0] <= '9')) {
      *error = At(file_line, "'[" + std::string(inside) + "]' is not a time like [mm:ss.xx]");
      return false;
    }
    const size_t colon = inside.find(':');
    const std::string key(inside.substr(0, colon));
    const std::string_view value =
        colon == std::string_view::npos ? std::string_view() : inside.substr(colon + 1);
    // An empty value is allowed and leaves a title of 0 units.
    if (key == "ti" || key == "ar") {
      auto units = ToUtf16(value);
      if (!units || units->size() > kMaxUnits) {
        *error = At(file_line, "a title text is 0 to 36 characters of UTF-8");
        return false;
      }
      (key == "ti" ? lyrics->title : lyrics->second_title) = std::move(*units);
    } else if (key == "length") {
      *length_ms = ParseTime(value);
      if (!*length_ms) {
        *error = At(file_line, "[length:mm:ss.xx] needs a time");
        return false;
      }
    }
    // Returns after the first tag, so anything after that tag's ']' on the same line is ignored.
    return true;  // other tags (album, author, offset...) are not used
  }
  if (times.empty()) {
    *error = At(file_line, "a lyric line starts with its time, like [00:12.50]");
    return false;
  }
  Entry first;
  first.file_line = file_line;
  first.start_ms = times.front();
  std::optional<int32_t> end_offset;
  if (!ParseWords(line, first.start_ms, file_line, &first.segments, &end_offset, error))
    return false;
  // The units are counted across all segments, since the limit applies to the whole line as the
  // block stores it.
  size_t units = 0;
  for (const Segment& segment : first.segments)
    units += segment.text.size();
  if (units > kMaxUnits) {
    *error = At(file_line, "a line holds at most 36 characters (UTF-16 units), this one " +
                               std::to_string(units));
    return false;
  }
  // A line of nothing but blanks after its times is a pause. Its blank segments are dropped, and
  // the entry only serves to end the line before it.
  first.pause = units == 0 || line.find_first_not_of(" \t") == std::string_view::npos;
  if (first.pause)
    first.segments.clear();
  // Each time gets a copy of the same segments. Their offsets are relative, so a repeated line
  // keeps its word rhythm, and a closing word time is shifted by the same amount.
  for (int32_t time : times) {
    Entry entry = first;
    entry.start_ms = time;
    if (end_offset)
      entry.end_ms = time + *end_offset;
    entries->push_back(std::move(entry));
  }
  return true;
}

// Spreads |duration_ms| over |units| units, the remainder on the last one; each gets at least
// 1 ms, since the block's duration list ends at the first value that is not positive.
void Spread(int32_t duration_ms, size_t units, std::vector<int32_t>* out) {
  // Zero units add no durations, which keeps one duration per unit.
  if (units == 0)
    return;
  const auto count = static_cast<int32_t>(units);
  const int32_t each = duration_ms / count;
  for (size_t i = 0; i < units; ++i) {
    // 1000 ms over 3 units gives 333, 333, 334. 2 ms over 3 units gives 0, 0, 2, raised to 1, 1,
    // 2.
    const int32_t value = i + 1 == units ? duration_ms - each * (count - 1) : each;
    out->push_back(std::max<int32_t>(1, value));
  }
}

// Writes the 32-bit value as 4 bytes, least significant byte first, as the block is laid out.
void PutInt(std::vector<uint8_t>* block, size_t offset, int32_t value) {
  const auto bits = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i)
    (*block)[offset + i] = static_cast<uint8_t>(bits >> (8 * i));
}

// Writes each UTF-16 unit low byte first. Bytes past the text stay at the zero the block was
// filled with, and that zero ends the text.
void PutText(std::vector<uint8_t>* block, size_t offset, const std::u16string& text) {
  for (size_t i = 0; i < text.size() && i < kMaxUnits; ++i) {
    (*block)[offset + 2 * i] = static_cast<uint8_t>(text[i] & 0xFF);
    (*block)[offset + 2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
  }
}

}  // namespace

bool ParseLyrics(std::string_view text, Lyrics* lyrics, std::string* error) {
  *lyrics = Lyrics();
  // Skips a UTF-8 byte-order mark, so the first line's '[' is its first character.
  if (text.substr(0, 3) == "\xEF\xBB\xBF")
    text.remove_prefix(3);
  std::vector<Entry> entries;
  std::optional<int32_t> length_ms;
  int file_line = 0;
  while (!text.empty()) {
    ++file_line;
    const size_t newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    // A last line with no newline takes the rest of the text, and the loop then ends.
    text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
    if (!line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    // The lyric block ends each text at its first zero: a NUL would cut the line short unseen.
    if (const size_t nul = line.find('\0'); nul != std::string_view::npos) {
      *error = At(file_line,
                  "a NUL byte at column " + std::to_string(nul + 1) + " (a lyrics file is text)");
      return false;
    }
    const size_t first = line.find_first_not_of(" \t");
    // Blank and comment lines are skipped, but they are still counted, so error messages name the
    // line number as it stands in the file.
    if (first == std::string_view::npos || line[first] == '#')
      continue;
    if (!ParseLine(line.substr(first), file_line, lyrics, &length_ms, &entries, error))
      return false;
    // Checked after each line's times are expanded, so one line with several times counts once per
    // time.
    if (entries.size() > kMaxLines) {
      *error = At(file_line, "more than 2000 lyric lines");
      return false;
    }
  }
  // A stable sort keeps file order among equal times, so the duplicate error below names the later
  // of the two lines in the file.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.start_ms < b.start_ms; });
  for (size_t i = 0; i < entries.size(); ++i) {
    const Entry& entry = entries[i];
    if (i > 0 && entries[i - 1].start_ms == entry.start_ms) {
      *error = At(entry.file_line, "two lines start at " + TimeText(entry.start_ms));
      return false;
    }
    // Pause entries are not output, but they stay in |entries| and so give the end of the line
    // before them.
    if (entry.pause)
      continue;
    LyricsLine line;
    line.start_ms = entry.start_ms;
    // The end is the closing word time, else the next entry's start (a pause included), else 4 s
    // after the start.
    line.end_ms = entry.end_ms             ? *entry.end_ms
                  : i + 1 < entries.size() ? entries[i + 1].start_ms
                                           : entry.start_ms + kLastLineMs;
    std::vector<Segment> segments = entry.segments;
    for (size_t k = 0; k < segments.size(); ++k) {
      const int32_t from = line.start_ms + segments[k].offset_ms;
      // Each segment lasts until the next one starts. The last one lasts until the line's end, or
      // 0 ms when that end is before it. A line without word times is a single segment at offset
      // 0, spread evenly over the whole line.
      const int32_t to = k + 1 < segments.size() ? line.start_ms + segments[k + 1].offset_ms
                                                 : std::max(line.end_ms, from);
      line.text += segments[k].text;
      Spread(to - from, segments[k].text.size(), &line.unit_durations_ms);
    }
    // Keeps end after start, for instance when a closing word time equals the line's own time.
    line.end_ms = std::max(line.end_ms, line.start_ms + 1);
    lyrics->lines.push_back(std::move(line));
  }
  if (lyrics->lines.empty()) {
    *error = "no lyric line (a line like [00:12.50]Some words)";
    return false;
  }
  if (lyrics->lines.size() % 2 == 1) {
    const int32_t end = lyrics->lines.back().end_ms;
    // The partner line is one space long, starts where the last line ends and lasts 1 ms, with a
    // single duration of 1 ms.
    lyrics->lines.push_back({end, end + 1, u" ", {1}});
  }
  // [length:...] wins; without it the position is the last line's end plus 1000 ms, padding line
  // included.
  lyrics->end_position_ms =
      length_ms ? *length_ms : lyrics->lines.back().end_ms + kEndAfterLastLineMs;
  return true;
}

std::vector<uint8_t> BuildLyricBlock(const Lyrics& lyrics) {
  // The record offset of index |lines.size()| is the header plus one record per line, so it is the
  // whole block size. It is zero-filled, and PutText relies on that.
  std::vector<uint8_t> block(VELMORA_LYRIC_RECORD_OFFSET(lyrics.lines.size()), 0);
  PutInt(&block, VELMORA_LYRIC_END_POSITION_OFFSET, lyrics.end_position_ms);
  PutInt(&block, VELMORA_LYRIC_LINE_COUNT_OFFSET, static_cast<int32_t>(lyrics.lines.size()));
  PutText(&block, VELMORA_LYRIC_TITLE_OFFSET, lyrics.title);
  PutText(&block, VELMORA_LYRIC_SECOND_TITLE_OFFSET, lyrics.second_title);
  for (size_t index = 0; index < lyrics.lines.size(); ++index) {
    const LyricsLine& line = lyrics.lines[index];
    const size_t record = VELMORA_LYRIC_RECORD_OFFSET(index);
    PutInt(&block, record + VELMORA_LYRIC_RECORD_START_OFFSET, line.start_ms);
    PutInt(&block, record + VELMORA_LYRIC_RECORD_END_OFFSET, line.end_ms);
    PutText(&block, record + VELMORA_LYRIC_RECORD_TEXT_OFFSET, line.text);
    // Durations past the unit limit are not written. ParseLyrics already keeps each line within
    // it.
    for (size_t i = 0; i < line.unit_durations_ms.size() && i < kMaxUnits; ++i)
      PutInt(&block, record + VELMORA_LYRIC_RECORD_DURATIONS_OFFSET + 4 * i,
             line.unit_durations_ms[i]);
  }
  return block;
}

bool LoadLyricBlock(const std::string& path, std::vector<uint8_t>* block, std::string* error) {
  std::string why;
  // The size cap makes Open refuse a larger file; |why| carries the reason into the message below.
  std::unique_ptr<base::CInputFile> file = base::CInputFile::Open(path, kMaxFileBytes, &why);
  std::string text;
  if (!file || !file->ReadAll(&text, &why)) {
    *error = "cannot read the lyrics file '" + path + "': " + why;
    return false;
  }
  Lyrics lyrics;
  std::string parse_error;
  if (!ParseLyrics(text, &lyrics, &parse_error)) {
    *error = "lyrics file '" + path + "', " + parse_error;
    return false;
  }
  *block = BuildLyricBlock(lyrics);
  return true;
}

}  // namespace broadcast
