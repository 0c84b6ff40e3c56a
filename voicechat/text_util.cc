// Copyright the Velmora authors.

#include "voicechat/text_util.h"

#include <cstring>

namespace nim_zq {

size_t CopyUtf8Terminated(const std::string& text, char* out, size_t capacity) {
  if (out == nullptr || capacity == 0)
    return 0;
  size_t n = text.size();
  if (n >= capacity) {
    n = capacity - 1;
    // Step back over continuation bytes (10xxxxxx) to the lead byte of the character that would
    // be cut, and cut before it. Bytes that are not UTF-8 are cut where they stand.
    size_t lead = n;
    while (lead > 0 && n - lead < 3 && (static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80)
      --lead;
    if ((static_cast<unsigned char>(text[lead]) & 0xC0) == 0xC0)
      n = lead;
  }
  memcpy(out, text.data(), n);
  out[n] = '\0';
  return n;
}

std::string AsciiLower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace nim_zq
