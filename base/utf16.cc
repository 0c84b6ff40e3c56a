// Copyright the Velmora authors.

#include "base/utf16.h"

namespace base {

namespace {

bool IsHighSurrogate(char32_t c) {
  return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLowSurrogate(char32_t c) {
  return c >= 0xDC00 && c <= 0xDFFF;
}

void AppendUTF8(char32_t c, std::string* out) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace

bool UTF16ToUTF8(std::u16string_view in, std::string* out) {
  out->clear();
  out->reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    char32_t c = in[i];
    if (IsHighSurrogate(c)) {
      if (i + 1 >= in.size() || !IsLowSurrogate(in[i + 1])) {
        out->clear();
        return false;
      }
      c = 0x10000 + ((c - 0xD800) << 10) + (in[i + 1] - 0xDC00);
      ++i;
    } else if (IsLowSurrogate(c)) {
      out->clear();
      return false;
    }
    AppendUTF8(c, out);
  }
  return true;
}

bool UTF8ToUTF16(std::string_view in, std::u16string* out) {
  out->clear();
  out->reserve(in.size());
  size_t i = 0;
  while (i < in.size()) {
    const unsigned char lead = static_cast<unsigned char>(in[i]);
    char32_t c;
    size_t extra;
    char32_t min;
    if (lead < 0x80) {
      c = lead;
      extra = 0;
      min = 0;
    } else if ((lead & 0xE0) == 0xC0) {
      c = lead & 0x1F;
      extra = 1;
      min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      c = lead & 0x0F;
      extra = 2;
      min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      c = lead & 0x07;
      extra = 3;
      min = 0x10000;
    } else {
      out->clear();
      return false;
    }
    if (i + extra >= in.size()) {  // truncated sequence
      out->clear();
      return false;
    }
    for (size_t k = 1; k <= extra; ++k) {
      const unsigned char next = static_cast<unsigned char>(in[i + k]);
      if ((next & 0xC0) != 0x80) {
        out->clear();
        return false;
      }
      c = (c << 6) | (next & 0x3F);
    }
    if (c < min || c > 0x10FFFF || IsHighSurrogate(c) || IsLowSurrogate(c)) {
      out->clear();
      return false;
    }
    if (c >= 0x10000) {
      c -= 0x10000;
      out->push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out->push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out->push_back(static_cast<char16_t>(c));
    }
    i += extra + 1;
  }
  return true;
}

std::string UTF16ToUTF8(std::u16string_view in) {
  std::string out;
  UTF16ToUTF8(in, &out);
  return out;
}

std::u16string UTF8ToUTF16(std::string_view in) {
  std::u16string out;
  UTF8ToUTF16(in, &out);
  return out;
}

size_t U16Length(const char16_t* text) {
  if (text == nullptr)
    return 0;
  size_t n = 0;
  while (text[n] != 0)
    ++n;
  return n;
}

std::u16string_view U16View(const char16_t* text) {
  return std::u16string_view(text == nullptr ? u"" : text, U16Length(text));
}

size_t U16CopyTerminated(std::u16string_view in, char16_t* out, size_t capacity) {
  if (out == nullptr || capacity == 0)
    return 0;
  size_t n = in.size() < capacity - 1 ? in.size() : capacity - 1;
  if (n > 0 && n < in.size() && IsHighSurrogate(in[n - 1]))
    --n;
  for (size_t i = 0; i < n; ++i)
    out[i] = in[i];
  out[n] = 0;
  return n;
}

}  // namespace base
