// Copyright the Velmora authors.
// Recognises the login result: which page addresses are result addresses, and which finished
// documents are reported.
//
// Plain single-threaded logic with no toolkit in it, so the rules are tested on their own.

#ifndef WEBLOGIN_RESULT_DETECTOR_H_
#define WEBLOGIN_RESULT_DETECTOR_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace weblogin {

// A finished document is the result when its address contains one of these, compared without
// regard to letter case, and its text is long enough (CResultDetector::kMinResultUnits).
inline constexpr char16_t kFirstResultPattern[] = u"loginByParvex/result/json?";
inline constexpr char16_t kSecondResultPattern[] = u"user/loginByParvexResult";
// The fixed result text of the switch-login button.
inline constexpr char16_t kSwitchLoginResult[] = u"QW_ACCOUNT_LOGIN";

class CResultDetector {
 public:
  // Result texts shorter than this (in UTF-16 units) are not a result.
  static constexpr size_t kMinResultUnits = 5;

  // Stores both patterns, upper-cased.
  CResultDetector();

  // True when |address|, upper-cased, contains the second pattern or, failing that, the first,
  // anywhere in it: path, query or fragment alike.
  bool IsResultAddress(std::u16string_view address) const;

  // True when a finished document at |address| with document text |text| is the result to hand
  // back: a result address and at least kMinResultUnits units of text.
  bool IsResult(std::u16string_view address, std::u16string_view text) const;

  // The second pattern, upper-cased; the switch-login button reports under this address.
  const std::u16string& second_pattern() const { return second_pattern_; }

 private:
  std::u16string first_pattern_;
  std::u16string second_pattern_;
};

// Whether |address| (UTF-8) is a web page: its scheme is http or https, in any letter case. Only
// such pages open in place of a pop-up and only they can be the result: a local file, a data:,
// javascript: or blob: address or any other scheme is neither, so that no page can make the
// program load something of the user's or of its own making and hand it back as the result.
bool IsWebAddress(std::string_view address);

// Upper-cases |text| one UTF-16 unit at a time (the letters a to z; every other unit stays).
std::u16string UpperCased(std::u16string_view text);

}  // namespace weblogin

#endif  // WEBLOGIN_RESULT_DETECTOR_H_
