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
 * In C++ two helpers return std::u16string / std::string instead (velmora::U16, velmora::U8).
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
extern "C" {
#endif

/* Converts the zero-terminated UTF-8 |in| into |out|, which holds |capacity| char16_t units,
 * and terminates it. Returns the number of units written before the terminator; -1 when |in| is
 * not valid UTF-8 or the result and its terminator do not fit (|out| then holds an empty
 * string when capacity > 0). A null |in| converts as an empty string. */
static inline long velmora_utf8_to_utf16(const char* in, char16_t* out, size_t capacity) {
  size_t n = 0;
  const unsigned char* p = (const unsigned char*)(in != NULL ? in : "");
  if (out == NULL || capacity == 0)
    return -1;
  while (*p != 0) {
    uint32_t c = *p;
    int extra = 0;
    uint32_t min = 0;
    if (c < 0x80) {
      extra = 0;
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
      goto fail;
    }
    ++p;
    for (int i = 0; i < extra; ++i, ++p) {
      if ((*p & 0xC0) != 0x80)
        goto fail; /* also stops at the terminator */
      c = (c << 6) | (*p & 0x3F);
    }
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
      goto fail;
    if (c >= 0x10000) {
      if (n + 2 >= capacity)
        goto fail;
      c -= 0x10000;
      out[n++] = (char16_t)(0xD800 + (c >> 10));
      out[n++] = (char16_t)(0xDC00 + (c & 0x3FF));
    } else {
      if (n + 1 >= capacity)
        goto fail;
      out[n++] = (char16_t)c;
    }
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
  size_t n = 0;
  const char16_t* p = in;
  if (out == NULL || capacity == 0)
    return -1;
  while (p != NULL && *p != 0) {
    uint32_t c = *p++;
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (*p < 0xDC00 || *p > 0xDFFF)
        goto fail;
      c = 0x10000 + ((c - 0xD800) << 10) + (uint32_t)(*p++ - 0xDC00);
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      goto fail;
    }
    size_t length = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    if (n + length >= capacity)
      goto fail;
    if (length == 1) {
      out[n++] = (char)c;
    } else {
      static const unsigned char kLead[] = {0, 0, 0xC0, 0xE0, 0xF0};
      for (size_t i = length - 1; i > 0; --i) {
        out[n + i] = (char)(0x80 | (c & 0x3F));
        c >>= 6;
      }
      out[n] = (char)(kLead[length] | c);
      n += length;
    }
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

/* The UTF-16 form of |utf8|; empty when it is not valid UTF-8. */
inline std::u16string U16(const std::string& utf8) {
  std::u16string out(utf8.size() + 1, u'\0');
  const long n = velmora_utf8_to_utf16(utf8.c_str(), &out[0], out.size());
  out.resize(n < 0 ? 0 : static_cast<size_t>(n));
  return out;
}

/* The UTF-8 form of the zero-terminated |utf16| (null gives an empty string); empty when it holds
 * an unpaired surrogate. */
inline std::string U8(const char16_t* utf16) {
  size_t units = 0;
  while (utf16 != nullptr && utf16[units] != 0)
    ++units;
  std::string out(units * 3 + 1, '\0');
  const long n = velmora_utf16_to_utf8(utf16, &out[0], out.size());
  out.resize(n < 0 ? 0 : static_cast<size_t>(n));
  return out;
}

}  // namespace velmora
#endif

#endif /* VELMORA_UTF8_H_ */
