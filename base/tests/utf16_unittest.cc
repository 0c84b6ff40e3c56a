/*
 * Checks base/utf16 against its header. Text with ASCII, CJK, a character outside the BMP and an
 * accented letter must round-trip. Unpaired surrogates and malformed UTF-8 are refused and leave
 * the output empty. U16CopyTerminated must never split a surrogate pair, and the null-pointer
 * forms must return 0 or empty.
 */
#include "base/utf16.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(UTF16Test, RoundTripsEveryPlane) {
  const std::u16string text = u"abc 娱乐版 \U0001F600 é";
  std::string utf8;
  ASSERT_TRUE(UTF16ToUTF8(text, &utf8));
  EXPECT_EQ(utf8, "abc 娱乐版 \xF0\x9F\x98\x80 \xC3\xA9");
  std::u16string back;
  ASSERT_TRUE(UTF8ToUTF16(utf8, &back));
  EXPECT_EQ(back, text);
}

TEST(UTF16Test, RejectsUnpairedSurrogatesAndMalformedUTF8) {
  std::string utf8 = "x";
  const char16_t lone_high[] = {u'a', 0xD800, u'b', 0};
  const char16_t lone_low[] = {0xDC00, 0};
  const char16_t high_at_end[] = {u'a', 0xD83D, 0};
  for (const char16_t* bad : {lone_high, lone_low, high_at_end}) {
    EXPECT_FALSE(UTF16ToUTF8(U16View(bad), &utf8));
    EXPECT_TRUE(utf8.empty());
  }
  std::u16string utf16;
  for (std::string_view bad :
       {"\xC3", "\xE5\xA8", "\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\x80", "\xFF"}) {
    EXPECT_FALSE(UTF8ToUTF16(bad, &utf16)) << testing::PrintToString(bad);
    EXPECT_TRUE(utf16.empty());
  }
}

TEST(UTF16Test, CopyTerminatedCutsBetweenPairs) {
  char16_t out[4] = {1, 1, 1, 1};
  // Capacity 4 leaves room for 3 units: "a", "b" and the high surrogate. Keeping only half of the
  // pair is refused, so 2 units are written.
  EXPECT_EQ(U16CopyTerminated(u"ab\U0001F600", out, 4), 2u);  // the pair would not fit whole
  EXPECT_EQ(std::u16string(out), u"ab");
  EXPECT_EQ(U16CopyTerminated(u"abcdef", out, 4), 3u);
  EXPECT_EQ(std::u16string(out), u"abc");
  EXPECT_EQ(U16CopyTerminated(u"abc", nullptr, 4), 0u);
  EXPECT_EQ(U16Length(nullptr), 0u);
  EXPECT_TRUE(U16View(nullptr).empty());
}

}  // namespace
}  // namespace base
