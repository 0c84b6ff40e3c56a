// Copyright the Velmora authors.
// The codec's buffer forms for hosts (include/velmora_utf8.h) agree with its string forms, which
// the engine uses (base/utf16.h), on valid and invalid text, and never overrun the caller's buffer.

#include "velmora_utf8.h"

#include <gtest/gtest.h>

#include <string>

#include "base/utf16.h"

namespace {

TEST(VelmoraUtf8Test, BufferFormsAgreeWithTheStringFormsOnValidAndInvalidText) {
  const std::string kTexts[] = {
      "",
      "Camera",
      "Caméra USB",
      "摄像头 1",
      "emoji \xF0\x9F\x8E\xA5 cam",  // outside the BMP: a surrogate pair
      "\xC3",                        // cut short
      "\xC0\xAF",                    // overlong '/'
      "\xED\xA0\x80",                // an encoded surrogate
      "\xF4\x90\x80\x80",            // above U+10FFFF
      "\x80 lone continuation",
  };
  for (const std::string& text : kTexts) {
    std::u16string expected;
    const bool valid = base::UTF8ToUTF16(text, &expected);
    char16_t out[64];
    const long n = velmora_utf8_to_utf16(text.c_str(), out, 64);
    EXPECT_EQ(n >= 0, valid) << text;
    if (!valid)
      continue;
    EXPECT_EQ(std::u16string(out, static_cast<size_t>(n)), expected) << text;
    char back[64 * 3];
    EXPECT_EQ(velmora_utf16_to_utf8(out, back, sizeof(back)), static_cast<long>(text.size()));
    EXPECT_EQ(std::string(back), text);
    EXPECT_EQ(velmora::U8(velmora::U16(text).c_str()), text);
  }
  const char16_t unpaired[] = {u'a', 0xD800, u'b', 0};
  char out[16] = "x";
  EXPECT_EQ(velmora_utf16_to_utf8(unpaired, out, sizeof(out)), -1);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(velmora::U8(nullptr), "");
}

TEST(VelmoraUtf8Test, RefusesWhatDoesNotFitWithItsTerminator) {
  char16_t units[4] = {u'x', u'x', u'x', u'x'};
  EXPECT_EQ(velmora_utf8_to_utf16("abc", units, 4), 3);
  EXPECT_EQ(velmora_utf8_to_utf16("abcd", units, 4), -1);
  EXPECT_EQ(units[0], 0);
  // A surrogate pair needs two units and the terminator.
  EXPECT_EQ(velmora_utf8_to_utf16("a\xF0\x9F\x8E\xA5", units, 3), -1);
  EXPECT_EQ(velmora_utf8_to_utf16("a\xF0\x9F\x8E\xA5", units, 4), 3);
  char bytes[4];
  EXPECT_EQ(velmora_utf16_to_utf8(u"\u6444", bytes, 4), 3);
  EXPECT_EQ(velmora_utf16_to_utf8(u"\u6444", bytes, 3), -1);
  EXPECT_EQ(velmora_utf8_to_utf16("a", nullptr, 4), -1);
  EXPECT_EQ(velmora_utf16_to_utf8(u"a", bytes, 0), -1);
}

}  // namespace
