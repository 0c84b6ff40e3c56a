// Copyright the Velmora authors.
// Reading lyric data blocks: what is taken from well-formed blocks and what untrusted ones
// (short, lying line counts, unterminated texts) give.

#include "engine/compose/lyric_block.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "engine/testing/overlay_test_support.h"

namespace {

// A block of two lines built with LyricBlockBuilder goes through ParseLyricBlock; each header
// field and each line record must come back as written.
TEST(LyricBlockTest, ReadsHeaderLinesAndDurations) {
  const auto block = LyricBlockBuilder(90000, u"Song", u"Singer")
                         .Line(1000, 3000, u"ab", {300, 400, 0, 500})
                         .Line(3000, 5000, u"cd", {})
                         .Build();
  // The length is passed as int64_t apart from the pointer, and the result is tested like an
  // optional, so a refused block gives no sheet at all rather than an empty one.
  const auto sheet = ParseLyricBlock(block.data(), static_cast<int64_t>(block.size()));
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->end_position_ms, 90000);
  EXPECT_EQ(sheet->title, u"Song");
  EXPECT_EQ(sheet->subtitle, u"Singer");
  ASSERT_EQ(sheet->lines.size(), 2u);
  EXPECT_EQ(sheet->lines[0].start_ms, 1000);
  EXPECT_EQ(sheet->lines[0].end_ms, 3000);
  EXPECT_EQ(sheet->lines[0].text, u"ab");
  EXPECT_EQ(sheet->lines[0].durations_ms, (std::vector<int32_t>{300, 400}));  // ends at the 0
  EXPECT_TRUE(sheet->lines[1].durations_ms.empty());
}

TEST(LyricBlockTest, UntrustedBlocks) {
  const std::u16string full(36, u'x');  // no terminator: all 36 units are text
  // Kept as a builder rather than bytes so that the cases below can call Build with a count that
  // disagrees with the three records: INT_MAX and -7 above the real count and below zero, and 2
  // below it.
  auto three = LyricBlockBuilder(1, full, u"")
                   .Line(0, 1, u"a", {})
                   .Line(1, 2, full, {-5})
                   .Line(2, 3, u"c", {});
  const auto block = three.Build();
  const int64_t size = static_cast<int64_t>(block.size());
  // A block of exactly kHeader bytes is refused, but one byte more parses with no lines.
  constexpr int64_t kHeader = VELMORA_LYRIC_HEADER_BYTES;
  // The length is held apart from the bytes so it can disagree with them, as in the
  // negative-length case; lines is only checked when parsed is true.
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int64_t length;
    bool parsed;
    size_t lines;
  } cases[] = {
      {"header only", std::vector<uint8_t>(block.begin(), block.begin() + kHeader), kHeader, false,
       0},
      {"100 bytes", std::vector<uint8_t>(block.begin(), block.begin() + 100), 100, false, 0},
      {"negative length", block, -1, false, 0},
      {"one byte past the header", std::vector<uint8_t>(block.begin(), block.begin() + kHeader + 1),
       kHeader + 1, true, 0},
      {"count larger than the records", three.Build(INT_MAX), size, true, 3},
      {"negative count", three.Build(-7), size, true, 0},
      {"count below the records", three.Build(2), size, true, 2},
      {"a record cut short", std::vector<uint8_t>(block.begin(), block.end() - 1), size - 1, true,
       2},
      {"empty text ends the lines",
       LyricBlockBuilder(1, u"", u"")
           .Line(0, 1, u"a", {})
           .Line(1, 2, u"", {})
           .Line(2, 3, u"c", {})
           .Build(),
       VELMORA_LYRIC_RECORD_OFFSET(3), true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto sheet = ParseLyricBlock(c.bytes.data(), c.length);
    ASSERT_EQ(sheet.has_value(), c.parsed);
    if (sheet) {
      EXPECT_EQ(sheet->lines.size(), c.lines);
    }
  }
  // The whole three-line block: the title of 36 units with no terminator is read whole, the second
  // line's text likewise, and its single duration of -5 leaves its durations empty. A null pointer
  // is refused even with a length of 1000.
  const auto sheet = ParseLyricBlock(block.data(), size);
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->title, full);
  EXPECT_EQ(sheet->lines[1].text, full);
  EXPECT_TRUE(sheet->lines[1].durations_ms.empty());
  EXPECT_FALSE(ParseLyricBlock(nullptr, 1000));
}

}  // namespace
