// Copyright the Velmora authors.
// Reads a karaoke lyrics file and turns it into the lyric data block of SetEmbeddedLrc.
//
// The file is UTF-8 text (a leading byte-order mark is skipped), one item per line:
//
//   # a comment                     ignored, as are blank lines and tags this reader does not know
//   [ti:Title text]                 first title-card text, shown above the middle before the song
//   [ar:Second text]                second title-card text, shown below the middle
//   [length:01:30.00]               song position after which nothing is shown (default: 1 s
//                                   after the end of the last line)
//   [00:12.00]<00:12.00>Shine <00:12.60>on <00:13.10>me<00:14.00>
//
// A lyric line starts with one or more times [mm:ss], [mm:ss.x], [mm:ss.xx] or [mm:ss.xxx] (the
// line is sung at each of them). In its text, a word time <mm:ss.xx> says when the text after it
// starts to be sung; a word time with no text after it ends the line. Text before the first word
// time starts at the line's time. Without a closing word time a line ends where the next line
// starts (the last line: 4 s after its start). A line without word times is sung evenly over its
// length. A time-only line ([01:02.00] alone) marks a pause: it ends the line before it.
//
// Limits: a line holds 1 to 36 UTF-16 units, title texts at most 36; times are at most
// 99:59.999; word times within a line never go backwards; at most 2000 lines; a file of at most
// 4 MiB, read through base::CInputFile (a FIFO or a device is refused, not waited on); a NUL byte
// in any line is a format error naming the line.
//
// The block pairs lines for display (line 0 with 1, 2 with 3...) and shows no line without a
// partner, so a song with an odd number of lines gets an invisible one-space partner line after
// its last line.

#ifndef TOOLS_BROADCAST_LYRICS_FILE_H_
#define TOOLS_BROADCAST_LYRICS_FILE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace broadcast {

struct LyricsLine {
  int32_t start_ms = 0;
  int32_t end_ms = 0;
  std::u16string text;
  std::vector<int32_t> unit_durations_ms;  // one per UTF-16 unit of |text|, each at least 1
};

struct Lyrics {
  std::u16string title;
  std::u16string second_title;
  int32_t end_position_ms = 0;
  std::vector<LyricsLine> lines;  // in time order, display padding included
};

// Parses the text of a lyrics file. False with |*error| ("line 7: ...") when it is malformed.
bool ParseLyrics(std::string_view text, Lyrics* lyrics, std::string* error);

// The lyric data block (little-endian, as SetEmbeddedLrc reads it).
std::vector<uint8_t> BuildLyricBlock(const Lyrics& lyrics);

// Reads and converts the file at |path|. False with |*error| when it cannot be read or parsed.
bool LoadLyricBlock(const std::string& path, std::vector<uint8_t>* block, std::string* error);

}  // namespace broadcast

#endif  // TOOLS_BROADCAST_LYRICS_FILE_H_
