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

namespace {

// The length of the well-formed UTF-8 character at |at|, or 0 when the bytes there are not one.
size_t Utf8CharLength(const std::string& text, size_t at) {
  const auto byte = [&](size_t i) {
    return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u;
  };
  const unsigned lead = byte(at);
  if (lead < 0x80)
    return 1;
  // The second byte's range depends on the lead byte; that range excludes overlong forms,
  // surrogates and values above U+10FFFF.
  unsigned low = 0x80;
  unsigned high = 0xBF;
  size_t length;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0)
      low = 0xA0;
    else if (lead == 0xED)
      high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0)
      low = 0x90;
    else if (lead == 0xF4)
      high = 0x8F;
  } else {
    return 0;
  }
  if (byte(at + 1) < low || byte(at + 1) > high)
    return 0;
  for (size_t i = 2; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80)
      return 0;
  }
  return length;
}

}  // namespace

bool IsUtf8(const std::string& text) {
  for (size_t at = 0; at < text.size();) {
    const size_t length = Utf8CharLength(text, at);
    if (length == 0)
      return false;
    at += length;
  }
  return true;
}

std::string ToValidUtf8(const std::string& text) {
  if (IsUtf8(text))
    return text;
  std::string valid;
  valid.reserve(text.size() + 16);
  for (size_t at = 0; at < text.size();) {
    const size_t length = Utf8CharLength(text, at);
    if (length == 0) {
      valid += "\xEF\xBF\xBD";
      ++at;
    } else {
      valid.append(text, at, length);
      at += length;
    }
  }
  return valid;
}

std::string AsciiLower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace nim_zq
