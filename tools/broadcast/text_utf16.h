// Copyright the Velmora authors.
// UTF-8 <-> UTF-16 for the broadcast program, which talks to the engine only through its
// exported functions (UTF-16 strings): the forms it needs, over the codec of the engine's public
// header (velmora_utf8.h). Malformed input does not convert.

#ifndef TOOLS_BROADCAST_TEXT_UTF16_H_
#define TOOLS_BROADCAST_TEXT_UTF16_H_

#include <optional>
#include <string>
#include <string_view>

#include "velmora_utf8.h"

namespace broadcast {

inline std::optional<std::u16string> ToUtf16(std::string_view in) {
  std::u16string out;
  if (!velmora::ToU16(in, &out))
    return std::nullopt;
  return out;
}

// For text that came from the engine: what converts, or "?" for what does not.
inline std::string Narrow(const char16_t* text) {
  if (text == nullptr)
    return std::string();
  std::string out;
  return velmora::ToU8(text, &out) ? out : std::string("?");
}

}  // namespace broadcast

#endif  // TOOLS_BROADCAST_TEXT_UTF16_H_
