// Copyright the Velmora authors.
// Small text helpers of the voice chat library.

#ifndef VOICECHAT_TEXT_UTIL_H_
#define VOICECHAT_TEXT_UTIL_H_

#include <cstddef>
#include <string>

namespace nim_zq {

// The caller buffers of the device exports hold 256 bytes.
constexpr size_t kDeviceTextCapacity = 256;

// Copies |text| into |out| of |capacity| bytes, always terminated. A text that does not fit is
// cut before the UTF-8 character that would cross the end, so no character is split. Returns the
// bytes copied without the terminator; nothing is written when |out| is null or |capacity| is 0.
size_t CopyUtf8Terminated(const std::string& text, char* out, size_t capacity);

// |text| with the ASCII letters A to Z turned into lower case; all other bytes unchanged.
std::string AsciiLower(std::string text);

// Whether |text| is well-formed UTF-8: no stray continuation bytes, no overlong forms, no
// surrogates (U+D800 to U+DFFF), nothing above U+10FFFF.
bool IsUtf8(const std::string& text);

// |text| with every byte that does not belong to a well-formed UTF-8 character replaced by
// U+FFFD (the replacement character); well-formed text comes back unchanged.
std::string ToValidUtf8(const std::string& text);

}  // namespace nim_zq

#endif  // VOICECHAT_TEXT_UTIL_H_
