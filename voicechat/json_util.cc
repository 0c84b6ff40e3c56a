// Copyright the Velmora authors.

#include "voicechat/json_util.h"

#include <cstring>
#include <memory>

#include "voicechat/text_util.h"

namespace nim_zq {

// Parses into a local value and moves it into |out| only on success, so a failed parse leaves
// |out| as it was.
bool ParseJson(const char* text, Json::Value* out) {
  try {
    const char* begin = text != nullptr ? text : "";
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    Json::Value value;
    // The reader's error text is collected but discarded; only the yes-or-no answer is used.
    if (!reader->parse(begin, begin + strlen(begin), &value, &errors))
      return false;
    *out = std::move(value);
    return true;
  } catch (...) {
    return false;  // nesting beyond the reader's limit, or out of memory
  }
}

std::optional<int32_t> IntMember(const Json::Value& object, const char* key) {
  if (!object.isObject())
    return std::nullopt;
  // find returns null for a missing key rather than adding the member.
  const Json::Value* member = object.find(key, key + strlen(key));
  // isInt holds only for values within the 32-bit signed range, so 3000000000 gives nullopt.
  if (member == nullptr || !member->isInt())
    return std::nullopt;
  return member->asInt();
}

std::string StringMember(const Json::Value& object, const char* key) {
  if (!object.isObject())
    return std::string();
  const Json::Value* member = object.find(key, key + strlen(key));
  if (member == nullptr || !member->isString())
    return std::string();
  return member->asString();
}

int SignOfMember(const Json::Value& object, const char* key) {
  if (!object.isObject())
    return 0;
  const Json::Value* member = object.find(key, key + strlen(key));
  if (member == nullptr)
    return 0;
  if (member->isBool())
    return member->asBool() ? 1 : 0;
  if (member->isNumeric()) {
    // Compared as a double, so -0.5 gives -1 and 0.5 gives 1.
    const double value = member->asDouble();
    return value > 0 ? 1 : (value < 0 ? -1 : 0);
  }
  return 0;
}

std::string ToCompactJson(const Json::Value& value) {
  try {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    // Outside its texts JSON is ASCII, so mending the whole output mends exactly the texts.
    return ToValidUtf8(Json::writeString(builder, value));
  } catch (...) {
    return std::string();
  }
}

}  // namespace nim_zq
