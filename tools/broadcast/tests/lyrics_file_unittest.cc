// Copyright the Velmora authors.

#include "tools/broadcast/lyrics_file.h"

#include <gtest/gtest.h>

#include <cstring>

namespace broadcast {
namespace {

// EXPECT rather than ASSERT: a parse failure is recorded and whatever was filled in is returned,
// so the calling test goes on.
Lyrics Parse(const std::string& text) {
  Lyrics lyrics;
  std::string error;
  EXPECT_TRUE(ParseLyrics(text, &lyrics, &error)) << error;
  return lyrics;
}

// The input opens with a UTF-8 byte order mark and a '#' comment, uses CR LF line ends, and has an
// [al:] tag the parser skips, so none of these may turn into lines or break the times.
TEST(LyricsFileTest, WordTimesBecomeDurationsPerUnit) {
  const Lyrics lyrics = Parse(
      "\xEF\xBB\xBF# comment\r\n"
      "[ti:Title]\r\n"
      "[ar:Second]\r\n"
      "[al:ignored]\r\n"
      "[00:01.00]<00:01.00>ab <00:01.70>c<00:02.00>\r\n"
      "[00:03.5]even\r\n");
  EXPECT_EQ(lyrics.title, u"Title");
  EXPECT_EQ(lyrics.second_title, u"Second");
  ASSERT_EQ(lyrics.lines.size(), 2u);
  const LyricsLine& first = lyrics.lines[0];
  EXPECT_EQ(first.start_ms, 1000);
  EXPECT_EQ(first.end_ms, 2000);  // the closing word time
  EXPECT_EQ(first.text, u"ab c");
  // "ab " over 700 ms (233, 233, 234), "c" over 300 ms.
  EXPECT_EQ(first.unit_durations_ms, (std::vector<int32_t>{233, 233, 234, 300}));
  const LyricsLine& second = lyrics.lines[1];
  EXPECT_EQ(second.start_ms, 3500);
  EXPECT_EQ(second.end_ms, 7500);  // the last line: 4 s
  // 4000 ms shared by the four units of "even" gives 1000 ms each.
  EXPECT_EQ(second.unit_durations_ms, (std::vector<int32_t>{1000, 1000, 1000, 1000}));
  // With no [length:] tag the end position is 1000 ms past the last line's end: 7500 + 1000.
  EXPECT_EQ(lyrics.end_position_ms, 8500);
}

// One text line carrying two times yields two lines, sorted by start: chorus at 2 s, verse at 5 s,
// chorus at 10 s. The empty line at 6 s only ends verse. The last sung line is followed by a " "
// line that starts where it ends.
TEST(LyricsFileTest, LinesEndAtTheNextOrAtAPauseAndAreSortedAndPaired) {
  const Lyrics lyrics = Parse(
      "[00:10.00][00:02.00]chorus\n"
      "[00:05.00]verse\n"
      "[00:06.00]\n"
      "[length:00:30.00]\n");
  ASSERT_EQ(lyrics.lines.size(), 4u);  // three sung, one invisible partner
  EXPECT_EQ(lyrics.lines[0].text, u"chorus");
  // The chorus at 2 s ends where the next line, verse, starts.
  EXPECT_EQ(lyrics.lines[0].end_ms, 5000);
  EXPECT_EQ(lyrics.lines[1].text, u"verse");
  EXPECT_EQ(lyrics.lines[1].end_ms, 6000);  // the pause
  EXPECT_EQ(lyrics.lines[2].start_ms, 10000);
  EXPECT_EQ(lyrics.lines[3].text, u" ");
  EXPECT_EQ(lyrics.lines[3].start_ms, lyrics.lines[2].end_ms);
  EXPECT_EQ(lyrics.end_position_ms, 30000);
  // Durations never drop to 0, which would end the list early.
  const Lyrics tight = Parse("[00:01.00]<00:01.00>abcdef<00:01.002>\n[00:01.50]x\n");
  for (int32_t duration : tight.lines[0].unit_durations_ms)
    EXPECT_GE(duration, 1);
}

TEST(LyricsFileTest, MalformedFilesSayWhereAndWhy) {
  // Each case pairs an input with a substring that the error text must contain; line numbers in
  // messages count from 1 and include blank lines.
  const struct {
    const char* text;
    const char* message;
  } kCases[] = {
      {"words without a time\n", "line 1: a lyric line starts with its time"},
      {"# only a comment\n[ti:x]\n", "no lyric line"},
      {"\n[00:01.00]0123456789012345678901234567890123456\n", "line 2: a line holds at most 36"},
      {"[00:01.00]<00:02.00>a <00:01.50>b\n", "line 1: word time <00:01.50> is earlier"},
      {"[00:01.00]<00:00.50>a\n", "is earlier"},
      {"[00:01.00]<1:2>a\n", "a word time must look like"},
      {"[00:61.00]a\n", "is not a time"},
      {"[00:01.00]a\n[00:01.00]b\n", "line 2: two lines start at 00:01.00"},
      {"[00:01.00\n", "a '[' without its ']'"},
      {"[00:01.00]\xC3\x28\n", "not valid UTF-8"},
      {"[length:soon]\n[00:01.00]a\n", "[length:mm:ss.xx] needs a time"},
  };
  for (const auto& test : kCases) {
    Lyrics lyrics;
    std::string error;
    EXPECT_FALSE(ParseLyrics(test.text, &lyrics, &error)) << test.text;
    EXPECT_NE(error.find(test.message), std::string::npos) << test.text << " -> " << error;
  }
}

// The header holds the end position at 0, a zero at 4, the line count at 8, the title from 12 and
// the second title from 84, in UTF-16 units. Each 224-byte record holds start at 0, end at 4, text
// from 8 and durations from 80. block[84] being 0xE9 and block[85] being 0 shows the low byte of
// each unit is written first.
TEST(LyricsFileTest, BlockLaysOutHeaderAndRecords) {
  Lyrics lyrics;
  lyrics.title = u"T";
  lyrics.second_title = u"\u00e9";
  lyrics.end_position_ms = 0x01020304;
  lyrics.lines.push_back({1000, 2000, u"ab", {400, 600}});
  lyrics.lines.push_back({2000, 3000, u"c", {1000}});
  const std::vector<uint8_t> block = BuildLyricBlock(lyrics);
  ASSERT_EQ(block.size(), 156u + 2 * 224u);
  // Reads four bytes by memcpy, which needs no alignment, in host byte order.
  auto int_at = [&](size_t offset) {
    int32_t value;
    std::memcpy(&value, block.data() + offset, 4);
    return value;
  };
  EXPECT_EQ(int_at(0), 0x01020304);
  EXPECT_EQ(int_at(4), 0);
  EXPECT_EQ(int_at(8), 2);
  EXPECT_EQ(block[12], 'T');
  EXPECT_EQ(block[14], 0);
  EXPECT_EQ(block[84], 0xE9);
  EXPECT_EQ(block[85], 0x00);
  const size_t second = 156 + 224;
  EXPECT_EQ(int_at(156), 1000);
  EXPECT_EQ(int_at(160), 2000);
  EXPECT_EQ(block[164], 'a');
  EXPECT_EQ(block[166], 'b');
  EXPECT_EQ(int_at(156 + 80), 400);
  EXPECT_EQ(int_at(156 + 84), 600);
  EXPECT_EQ(int_at(156 + 88), 0);  // the list ends
  EXPECT_EQ(int_at(second), 2000);
  EXPECT_EQ(int_at(second + 80), 1000);
}

}  // namespace
}  // namespace broadcast
