/* Copyright the Velmora authors.
 * UTF-8 <-> UTF-16 for hosts of the engine, whose exports take and give zero-terminated UTF-16
 * (char16_t) text. Header-only, no allocation, C (C11 or later) and C++.
 *
 *   char16_t name[512];
 *   if (velmora_utf8_to_utf16("Caméra USB", name, 512) < 0) ... not valid UTF-8 or too long
 *   AddVideoCaptureSource(name);
 *
 *   char text[1024];
 *   velmora_utf16_to_utf8(GetVideoDeviceName(0), text, sizeof text);
 *
 * In C++ two helpers return std::u16string / std::string instead (velmora::U16, velmora::U8), and
 * velmora::ToU16 / velmora::ToU8 say whether the text converted. The one-code-point functions
 * (velmora_utf8_decode, velmora_utf16_decode and the two encoders) are the codec every part of the
 * toolkit uses, the engine's own conversions included.
 *
 * Rules: text that is not valid (a malformed or overlong UTF-8 sequence, a UTF-8 encoded
 * surrogate, a value above U+10FFFF, an unpaired UTF-16 surrogate) fails the whole conversion,
 * as the engine itself refuses it; nothing is replaced silently.
 */

#ifndef VELMORA_UTF8_H_
#define VELMORA_UTF8_H_

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

#ifdef __cplusplus
#include <string>
#include <string_view>
extern "C" {
#endif

/* ---- One code point at a time: the codec the engine, its plug-ins and its programs share ---- */

/* Decodes the code point at the start of the |length| bytes at |in|. Returns the bytes it takes
 * (1 to 4) with *code set, or 0 when they do not start a valid sequence: a bad lead or
 * continuation byte, a sequence cut short by |length|, an overlong form, a UTF-8 encoded surrogate
 * or a value above U+10FFFF. */
static inline size_t velmora_utf8_decode(const char* in, size_t length, uint32_t* code) {
  const unsigned char* p = (const unsigned char*)in;
  uint32_t c;
  size_t extra;
  uint32_t min;
  size_t i;
  if (length == 0)
    return 0;
  c = p[0];
  if (c < 0x80) {
    *code = c;
    return 1;
  } else if ((c & 0xE0) == 0xC0) {
    extra = 1;
    c &= 0x1F;
    min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    extra = 2;
    c &= 0x0F;
    min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    extra = 3;
    c &= 0x07;
    min = 0x10000;
  } else {
    return 0;
  }
  if (length <= extra)
    return 0;
  for (i = 1; i <= extra; ++i) {
    if ((p[i] & 0xC0) != 0x80)
      return 0;
    c = (c << 6) | (p[i] & 0x3F);
  }
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
    return 0;
  *code = c;
  return extra + 1;
}

/* Decodes the code point at the start of the |length| units at |in|. Returns the units it takes
 * (1 or 2) with *code set, or 0 for an unpaired surrogate (or |length| 0). */
static inline size_t velmora_utf16_decode(const char16_t* in, size_t length, uint32_t* code) {
  uint32_t c;
  if (length == 0)
    return 0;
  c = in[0];
  if (c >= 0xD800 && c <= 0xDBFF) {
    if (length < 2 || in[1] < 0xDC00 || in[1] > 0xDFFF)
      return 0;
    *code = 0x10000 + ((c - 0xD800) << 10) + (uint32_t)(in[1] - 0xDC00);
    return 2;
  }
  if (c >= 0xDC00 && c <= 0xDFFF)
    return 0;
  *code = c;
  return 1;
}

/* Writes |code| (a code point a decoder above returned) as UTF-8 into |out| (room for 4 bytes);
 * returns the bytes written. */
static inline size_t velmora_utf8_encode(uint32_t code, char* out) {
  static const unsigned char kLead[] = {0, 0, 0xC0, 0xE0, 0xF0};
  const size_t length = code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
  size_t i;
  if (length == 1) {
    out[0] = (char)code;
    return 1;
  }
  for (i = length - 1; i > 0; --i) {
    out[i] = (char)(0x80 | (code & 0x3F));
    code >>= 6;
  }
  out[0] = (char)(kLead[length] | code);
  return length;
}

/* Writes |code| as UTF-16 into |out| (room for 2 units); returns the units written. */
static inline size_t velmora_utf16_encode(uint32_t code, char16_t* out) {
  if (code < 0x10000) {
    out[0] = (char16_t)code;
    return 1;
  }
  code -= 0x10000;
  out[0] = (char16_t)(0xD800 + (code >> 10));
  out[1] = (char16_t)(0xDC00 + (code & 0x3FF));
  return 2;
}

/* ---- Whole texts into the caller's buffers ---- */

/* Converts the zero-terminated UTF-8 |in| into |out|, which holds |capacity| char16_t units,
 * and terminates it. Returns the number of units written before the terminator; -1 when |in| is
 * not valid UTF-8 or the result and its terminator do not fit (|out| then holds an empty
 * string when capacity > 0). A null |in| converts as an empty string. */
static inline long velmora_utf8_to_utf16(const char* in, char16_t* out, size_t capacity) {
  const char* p = in != NULL ? in : "";
  size_t left = 0;
  size_t n = 0;
  if (out == NULL || capacity == 0)
    return -1;
  while (p[left] != 0)
    ++left;
  while (left > 0) {
    uint32_t code = 0;
    char16_t units[2];
    size_t count;
    const size_t taken = velmora_utf8_decode(p, left, &code);
    if (taken == 0)
      goto fail;
    count = velmora_utf16_encode(code, units);
    if (n + count >= capacity)
      goto fail;
    out[n++] = units[0];
    if (count == 2)
      out[n++] = units[1];
    p += taken;
    left -= taken;
  }
  out[n] = 0;
  return (long)n;
fail:
  out[0] = 0;
  return -1;
}

/* Converts the zero-terminated UTF-16 |in| into |out|, which holds |capacity| bytes, and
 * terminates it. Returns the number of bytes written before the terminator; -1 when |in| holds
 * an unpaired surrogate or the result and its terminator do not fit (|out| then holds an empty
 * string when capacity > 0). A null |in| (an export's "nothing") converts as an empty string. */
static inline long velmora_utf16_to_utf8(const char16_t* in, char* out, size_t capacity) {
  static const char16_t kEmpty[1] = {0};
  const char16_t* p = in != NULL ? in : kEmpty;
  size_t left = 0;
  size_t n = 0;
  if (out == NULL || capacity == 0)
    return -1;
  while (p[left] != 0)
    ++left;
  while (left > 0) {
    uint32_t code = 0;
    char bytes[4];
    size_t count;
    size_t i;
    const size_t taken = velmora_utf16_decode(p, left, &code);
    if (taken == 0)
      goto fail;
    count = velmora_utf8_encode(code, bytes);
    if (n + count >= capacity)
      goto fail;
    for (i = 0; i < count; ++i)
      out[n++] = bytes[i];
    p += taken;
    left -= taken;
  }
  out[n] = 0;
  return (long)n;
fail:
  out[0] = 0;
  return -1;
}

#ifdef __cplusplus
} /* extern "C" */

namespace velmora {

/* |utf8| as UTF-16 into *out; false (and *out empty) when it is not valid UTF-8. Embedded nulls
 * are converted like any other character. */
inline bool ToU16(std::string_view utf8, std::u16string* out) {
  out->clear();
  out->reserve(utf8.size());
  while (!utf8.empty()) {
    uint32_t code = 0;
    char16_t units[2];
    const size_t taken = velmora_utf8_decode(utf8.data(), utf8.size(), &code);
    if (taken == 0) {
      out->clear();
      return false;
    }
    out->append(units, velmora_utf16_encode(code, units));
    utf8.remove_prefix(taken);
  }
  return true;
}

/* |utf16| as UTF-8 into *out; false (and *out empty) on an unpaired surrogate. */
inline bool ToU8(std::u16string_view utf16, std::string* out) {
  out->clear();
  out->reserve(utf16.size());
  while (!utf16.empty()) {
    uint32_t code = 0;
    char bytes[4];
    const size_t taken = velmora_utf16_decode(utf16.data(), utf16.size(), &code);
    if (taken == 0) {
      out->clear();
      return false;
    }
    out->append(bytes, velmora_utf8_encode(code, bytes));
    utf16.remove_prefix(taken);
  }
  return true;
}

/* The UTF-16 form of |utf8|; empty when it is not valid UTF-8. */
inline std::u16string U16(std::string_view utf8) {
  std::u16string out;
  ToU16(utf8, &out);
  return out;
}

/* The UTF-8 form of the zero-terminated |utf16| (null gives an empty string); empty when it holds
 * an unpaired surrogate. */
inline std::string U8(const char16_t* utf16) {
  std::string out;
  ToU8(utf16 != nullptr ? std::u16string_view(utf16) : std::u16string_view(), &out);
  return out;
}

}  // namespace velmora
#endif

#endif /* VELMORA_UTF8_H_ */
