// Copyright the Velmora authors.
// The broadcast program's lyric block writer against the engine's reader: what a lyrics file says
// comes out of the block the engine loads, field by field.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/compose/lyric_block.h"
#include "tools/broadcast/lyrics_file.h"

namespace broadcast {
namespace {

// Parses a lyrics text with the broadcast program's parser, writes it with BuildLyricBlock, reads
// the block back with the engine's ParseLyricBlock and compares every field. The input covers a
// word-timed line, a line with no word times, and non-ASCII text in the second title and the last
// line. The reader names two fields differently: subtitle for second_title, durations_ms for
// unit_durations_ms.
TEST(LyricBlockRoundTripTest, WhatTheWriterPutsTheReaderTakes) {
  const std::string text =
      "[ti:Round trip]\n"
      "[ar:Second title \xE5\xAD\x97]\n"
      "[length:00:30.00]\n"
      "[00:01.00]<00:01.00>One <00:01.50>two<00:02.00>\n"
      "[00:03.00]A line spread evenly\n"
      "[00:06.00]\xF0\x9F\x8E\xA4 sung\n";
  Lyrics lyrics;
  std::string error;
  // ASSERT stops the test here, so nothing below runs on lyrics the parser rejected.
  ASSERT_TRUE(ParseLyrics(text, &lyrics, &error)) << error;
  const std::vector<uint8_t> block = BuildLyricBlock(lyrics);

  const auto sheet = ParseLyricBlock(block.data(), static_cast<int64_t>(block.size()));
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->end_position_ms, lyrics.end_position_ms);
  EXPECT_EQ(sheet->title, lyrics.title);
  EXPECT_EQ(sheet->subtitle, lyrics.second_title);
  ASSERT_EQ(sheet->lines.size(), lyrics.lines.size());
  for (size_t i = 0; i < lyrics.lines.size(); ++i) {
    // Tags any failure in this iteration with the line index, so a mismatch names its line.
    SCOPED_TRACE(i);
    EXPECT_EQ(sheet->lines[i].start_ms, lyrics.lines[i].start_ms);
    EXPECT_EQ(sheet->lines[i].end_ms, lyrics.lines[i].end_ms);
    EXPECT_EQ(sheet->lines[i].text, lyrics.lines[i].text);
    EXPECT_EQ(sheet->lines[i].durations_ms, lyrics.lines[i].unit_durations_ms);
  }
}

// Fills every text field and each line's duration list to VELMORA_LYRIC_TEXT_UNITS. In the layout
// that BlockLaysOutHeaderAndRecords checks, durations start 80 bytes into a 224-byte record, so a
// full list reaches the record's end with no 0 after it, and the reader must still return the
// whole list.
TEST(LyricBlockRoundTripTest, FullLengthTextsAndDurationListsSurvive) {
  Lyrics lyrics;
  lyrics.title = std::u16string(VELMORA_LYRIC_TEXT_UNITS, u'T');
  lyrics.second_title = std::u16string(VELMORA_LYRIC_TEXT_UNITS, u'S');
  lyrics.end_position_ms = 99000;
  for (int i = 0; i < 2; ++i) {
    LyricsLine line;
    line.start_ms = 1000 * (i + 1);
    // Each line ends 900 ms after it starts, 100 ms before the next one starts, so the two lines
    // never overlap.
    line.end_ms = line.start_ms + 900;
    line.text = std::u16string(VELMORA_LYRIC_TEXT_UNITS, static_cast<char16_t>(u'a' + i));
    line.unit_durations_ms.assign(VELMORA_LYRIC_TEXT_UNITS, 25);
    lyrics.lines.push_back(line);
  }
  const std::vector<uint8_t> block = BuildLyricBlock(lyrics);
  // The block is the header plus exactly two records with nothing after them: 156 + 2 * 224 = 604
  // bytes by the layout test's offsets.
  ASSERT_EQ(block.size(), static_cast<size_t>(VELMORA_LYRIC_RECORD_OFFSET(2)));
  const auto sheet = ParseLyricBlock(block.data(), static_cast<int64_t>(block.size()));
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->title, lyrics.title);
  EXPECT_EQ(sheet->subtitle, lyrics.second_title);
  ASSERT_EQ(sheet->lines.size(), 2u);
  EXPECT_EQ(sheet->lines[1].text, lyrics.lines[1].text);
  EXPECT_EQ(sheet->lines[1].durations_ms, lyrics.lines[1].unit_durations_ms);
}

}  // namespace
}  // namespace broadcast
