// Copyright the Velmora authors.
// The JSON written for the SDK.

#include "voicechat/json_util.h"

#include <gtest/gtest.h>

#include "voicechat/text_util.h"

namespace nim_zq {
namespace {

TEST(JsonUtilTest, CompactJsonIsAlwaysWellFormedUtf8) {
  Json::Value value;
  value["session_id"] = "peer\xC3\xA9";
  value["uids"].append(
      "\xFF"
      "bad\xED\xA0\x80");
  value["key\xC0\xAF"] = 1;
  const std::string json = ToCompactJson(value);
  EXPECT_TRUE(IsUtf8(json)) << json;
  EXPECT_EQ(json,
            "{\"key\xEF\xBF\xBD\xEF\xBF\xBD\":1,\"session_id\":\"peer\xC3\xA9\","
            "\"uids\":[\"\xEF\xBF\xBD"
            "bad\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"]}");
}

}  // namespace
}  // namespace nim_zq
