// Copyright the Velmora authors.

#include "weblogin/result_detector.h"

#include <gtest/gtest.h>

namespace weblogin {
namespace {

// Matching is a substring search over the whole upper-cased address, so a pattern in the query or
// the fragment counts as much as one in the path.
TEST(ResultDetectorTest, RecognisesEitherPatternAnywhereInAnyCase) {
  struct Case {
    std::u16string address;
    bool result;
  };
  const Case cases[] = {
      {u"http://h/user/loginByParvexResult?code=1", true},
      {u"HTTP://H/USER/LOGINBYPARVEXRESULT", true},
      {u"http://h/a?next=LoGiNbYpArVeX/ReSuLt/JsOn?x=1", true},
      {u"http://h/api/loginbyparvex/result/json?", true},
      {u"http://h/page#user/loginByParvexResult", true},
      {u"http://h/loginByParvex/result/json", false},  // the first pattern ends in '?'
      {u"http://h/user/loginByParvex", false},
      {u"http://h/user/login", false},
      {u"", false},
  };
  CResultDetector detector;
  for (const Case& c : cases) {
    // The failure message narrows each UTF-16 unit to a char; that is readable only because these
    // addresses are ASCII.
    EXPECT_EQ(detector.IsResultAddress(c.address), c.result)
        << std::string(c.address.begin(), c.address.end());
  }
}

TEST(ResultDetectorTest, OnlyHttpAndHttpsAreWebAddresses) {
  const struct {
    const char* address;
    bool web;
  } cases[] = {
      {"http://127.0.0.1/user/loginByParvexResult", true},
      {"HTTPS://example.test/a", true},
      {"Http://h", true},
      {"file:///etc/passwd#loginByParvex/result/json?", false},
      {"data:text/html,x#loginByParvex/result/json?", false},
      {"javascript:location='http://h/'", false},
      {"blob:http://127.0.0.1/5b6a#loginByParvex/result/json?", false},
      {"about:blank", false},
      {"ftp://h/user/loginByParvexResult", false},
      {"httpx://h", false},
      {"http:h", false},
      {" http://h", false},
      {"", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsWebAddress(c.address), c.web) << c.address;
}

TEST(ResultDetectorTest, NeedsFiveUnitsOfText) {
  CResultDetector detector;
  const std::u16string address = u"http://h/user/loginByParvexResult";
  // The limit counts UTF-16 units, not bytes or characters: "abcd" has 4 and fails, while "登录成功了"
  // is five BMP characters, so 5 units, and passes.
  EXPECT_FALSE(detector.IsResult(address, u""));
  EXPECT_FALSE(detector.IsResult(address, u"abcd"));
  EXPECT_TRUE(detector.IsResult(address, u"abcde"));
  EXPECT_TRUE(detector.IsResult(address, u"登录成功了"));
  EXPECT_FALSE(detector.IsResult(u"http://h/other", u"a long enough text"));
}

TEST(ResultDetectorTest, SwitchLoginAddressAlwaysMatches) {
  CResultDetector detector;
  EXPECT_EQ(detector.second_pattern(), u"USER/LOGINBYPARVEXRESULT");
  // The button reports under the upper-cased second pattern, which contains itself. So it is
  // always a result address, and its fixed text is well over 5 units.
  EXPECT_TRUE(detector.IsResult(detector.second_pattern(), u"QW_ACCOUNT_LOGIN"));
}

}  // namespace
}  // namespace weblogin
