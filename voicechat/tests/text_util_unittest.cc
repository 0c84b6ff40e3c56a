// Copyright the Velmora authors.
// Copying device texts into the client's fixed buffers.

#include "voicechat/text_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace nim_zq {
namespace {

TEST(DeviceTextTest, LongTextsAreCutAtACharacterBoundaryAndTerminated) {
  const std::string e_acute = "\xC3\xA9";        // 2 bytes
  const std::string euro = "\xE2\x82\xAC";       // 3 bytes
  const std::string emoji = "\xF0\x9F\x8E\xA4";  // 4 bytes
  // The buffer holds 255 bytes plus the terminator, so a character is kept only if it ends within
  // those 255: 254 'a' plus the 2-byte e_acute would need 256 and stops at 254, while 253 'a' plus
  // it fills exactly 255; the same holds for the 3- and 4-byte cases.
  const struct {
    std::string text;
    size_t kept;
  } cases[] = {
      {std::string(255, 'a'), 255},
      {std::string(300, 'a'), 255},
      {std::string(254, 'a') + e_acute, 254},
      {std::string(253, 'a') + e_acute, 255},
      {std::string(253, 'a') + euro, 253},
      {std::string(252, 'a') + euro, 255},
      {std::string(252, 'a') + emoji, 252},
      {std::string(254, 'a') + emoji, 254},
      {std::string(251, 'a') + emoji, 255},
      {std::string(300, '\x80'), 255},  // not UTF-8: cut where it stands
      {"", 0},
  };
  for (const auto& c : cases) {
    char out[256];
    // Filled with 'z' first, so a missing terminator or a short copy would show.
    memset(out, 'z', sizeof(out));
    EXPECT_EQ(CopyUtf8Terminated(c.text, out, sizeof(out)), c.kept) << c.text.size();
    EXPECT_EQ(out[c.kept], '\0');
    EXPECT_EQ(std::string(out), c.text.substr(0, c.kept));
  }
  // A null buffer copies nothing and returns 0.
  EXPECT_EQ(CopyUtf8Terminated("abc", nullptr, 256), 0u);
}

TEST(Utf8Test, MalformedSequencesAreFoundAndReplaced) {
  // The UTF-8 encoding of U+FFFD, the replacement character.
  const std::string fffd = "\xEF\xBF\xBD";
  // The expected outputs give one replacement per bad byte: the three-byte overlong and the
  // surrogate each become three, and a sequence cut short after two bytes becomes two.
  const struct {
    const char* label;
    std::string text;
    std::string valid;  // what ToValidUtf8 makes of it
  } cases[] = {
      {"ASCII", "db-key", "db-key"},
      {"two to four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xA4",
       "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xA4"},
      {"highest character", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
      {"stray continuation", "a\x80z", "a" + fffd + "z"},
      {"bytes never in UTF-8", "\xFF\xFE", fffd + fffd},
      {"overlong slash", "\xC0\xAF", fffd + fffd},
      {"overlong three bytes", "\xE0\x80\xAF", fffd + fffd + fffd},
      {"surrogate", "\xED\xA0\x80", fffd + fffd + fffd},
      {"above U+10FFFF", "\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},
      {"cut short", "ab\xE2\x82", "ab" + fffd + fffd},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // IsUtf8 must be true exactly when ToValidUtf8 leaves the text unchanged.
    EXPECT_EQ(IsUtf8(c.text), c.text == c.valid);
    EXPECT_EQ(ToValidUtf8(c.text), c.valid);
    EXPECT_TRUE(IsUtf8(ToValidUtf8(c.text)));
  }
}

}  // namespace
}  // namespace nim_zq
