// Copyright the Velmora authors.

#include "base/utf16.h"

#include "velmora_utf8.h"

namespace base {

bool UTF16ToUTF8(std::u16string_view in, std::string* out) {
  return velmora::ToU8(in, out);
}

bool UTF8ToUTF16(std::string_view in, std::u16string* out) {
  return velmora::ToU16(in, out);
}

// The success result is dropped. On failure the two-argument form leaves |out| empty, so an empty
// string is returned.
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
  // A null pointer becomes an empty literal, so the view never holds null; U16Length gives 0 for
  // it.
  return std::u16string_view(text == nullptr ? u"" : text, U16Length(text));
}

size_t U16CopyTerminated(std::u16string_view in, char16_t* out, size_t capacity) {
  if (out == nullptr || capacity == 0)
    return 0;
  // One unit is kept back for the terminator: capacity 4 copies at most 3.
  size_t n = in.size() < capacity - 1 ? in.size() : capacity - 1;
  // This only applies when the text is cut. A text that fits whole keeps even a trailing high
  // surrogate.
  if (n > 0 && n < in.size() && in[n - 1] >= 0xD800 && in[n - 1] <= 0xDBFF)
    --n;
  for (size_t i = 0; i < n; ++i)
    out[i] = in[i];
  out[n] = 0;
  return n;
}

}  // namespace base
