// Copyright the Velmora authors.
// Conversions between the UTF-16 strings of the exports and the UTF-8 strings used inside, over
// the toolkit's one codec (velmora_utf8.h, the header hosts use too).

#ifndef BASE_UTF16_H_
#define BASE_UTF16_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace base {

// Converts UTF-16 to UTF-8. Returns false (and leaves |out| empty) on an unpaired surrogate.
bool UTF16ToUTF8(std::u16string_view in, std::string* out);

// Converts UTF-8 to UTF-16. Returns false (and leaves |out| empty) on malformed UTF-8
// (bad lead or continuation bytes, overlong forms, surrogate code points, values past U+10FFFF).
bool UTF8ToUTF16(std::string_view in, std::u16string* out);

// Convenience forms for literals and tests: the converted text, empty when it does not convert.
std::string UTF16ToUTF8(std::u16string_view in);
std::u16string UTF8ToUTF16(std::string_view in);

// Length of a zero-terminated UTF-16 string; 0 for null.
size_t U16Length(const char16_t* text);

// A view of a zero-terminated UTF-16 string; empty for null.
std::u16string_view U16View(const char16_t* text);

// Copies |in| into |out|, which holds |capacity| code units, always terminating it. A text that
// does not fit is cut, never in the middle of a surrogate pair. Returns the units written
// without the terminator. Does nothing (returns 0) when |out| is null or |capacity| is 0.
size_t U16CopyTerminated(std::u16string_view in, char16_t* out, size_t capacity);

}  // namespace base

#endif  // BASE_UTF16_H_
