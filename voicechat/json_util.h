// Copyright the Velmora authors.
// Reading the SDK's JSON texts without trusting them, and writing compact JSON.
// None of these throw: a text that is not JSON, or a member of the wrong type, counts as missing.

#ifndef VOICECHAT_JSON_UTIL_H_
#define VOICECHAT_JSON_UTIL_H_

#include <json/json.h>

#include <cstdint>
#include <optional>
#include <string>

namespace nim_zq {

// Parses |text| (null counts as empty); false when it is not a JSON text.
bool ParseJson(const char* text, Json::Value* out);

// Member |key| of |object| as a 32-bit integer; nullopt when |object| is not an object, the member
// is missing or is not an integer within the 32-bit range.
std::optional<int32_t> IntMember(const Json::Value& object, const char* key);

// Member |key| as text; empty when missing or not a string.
std::string StringMember(const Json::Value& object, const char* key);

// The sign of member |key| taken as a number (true counts as 1, false as 0): 1, 0 or -1; 0 when
// missing or not a number.
int SignOfMember(const Json::Value& object, const char* key);

// Compact JSON (no white space), UTF-8 kept as it is. Whatever in a text is not well-formed UTF-8
// becomes U+FFFD, so the SDK is never handed malformed UTF-8. Empty on failure.
std::string ToCompactJson(const Json::Value& value);

}  // namespace nim_zq

#endif  // VOICECHAT_JSON_UTIL_H_
