// Copyright the Velmora authors.
// weblogin_client's command line: usage, help and refused arguments. None of these cases starts
// the login program; the logins themselves are in quorvel_e2e_test.cc.

#include <sys/wait.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/paths.h"
#include "tests/weblogin/test_processes.h"

namespace weblogin_test {
namespace {

struct CommandLineCase {
  std::vector<std::string> args;
  int exit_code;
  const char* out_has;  // "" for an empty standard output
  const char* err_has;  // "" for an empty standard error
};

TEST(WebloginClientTest, CommandLine) {
  const std::string tool = base::JoinPath(base::ProgramFolder(), "weblogin_client");
  const std::string too_long = "http://127.0.0.1/" + std::string(239, 'a');  // 256 units
  const CommandLineCase cases[] = {
      {{}, 2, "", "usage: weblogin_client"},
      {{"--help"}, 0, "Exit status:", ""},
      {{"-h"}, 0, "usage: weblogin_client", ""},
      {{"http://a", "--help"}, 0, "user/loginByParvexResult", ""},
      {{"--bogus", "http://a"}, 2, "", "unknown option '--bogus'"},
      {{"-x", "http://a"}, 2, "", "unknown option '-x'"},
      {{"http://a", "--timeout-ms"}, 2, "", "'--timeout-ms' needs a value"},
      {{"--timeout-ms", "abc", "http://a"}, 2, "", "not 'abc'"},
      {{"--timeout-ms", "-5", "http://a"}, 2, "", "not '-5'"},
      {{"--timeout-ms=0", "http://a"}, 2, "", "not '0'"},
      {{"--timeout-ms", "4294967296", "http://a"}, 2, "", "not '4294967296'"},
      {{"--program", "", "http://a"}, 2, "", "--program needs a path"},
      {{"http://a", "http://b"}, 2, "", "'http://b' is extra"},
      {{"--timeout-ms", "1000"}, 2, "", "no login page address"},
      {{""}, 2, "", "1 to 255 UTF-16 units"},
      {{too_long}, 2, "", "1 to 255 UTF-16 units"},
      {{"\xff\xfe"}, 2, "", "valid UTF-8"},
  };
  for (const CommandLineCase& c : cases) {
    std::vector<std::string> argv = {tool};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::string shown;
    for (const std::string& a : c.args)
      shown += "'" + a + "' ";
    const Ran ran = RunToEnd(argv, std::chrono::milliseconds(30000));
    ASSERT_TRUE(ran.ended) << shown;
    EXPECT_TRUE(WIFEXITED(ran.status) && WEXITSTATUS(ran.status) == c.exit_code)
        << shown << ran.status;
    if (*c.out_has)
      EXPECT_NE(ran.out.find(c.out_has), std::string::npos) << shown << ran.out;
    else
      EXPECT_EQ(ran.out, "") << shown;
    if (*c.err_has)
      EXPECT_NE(ran.err.find(c.err_has), std::string::npos) << shown << ran.err;
    else
      EXPECT_EQ(ran.err, "") << shown;
  }
}

// The help is the manual: it states the rule that recognises the result page, which addresses
// count, what a page that cannot be loaded or a result too large does, and every exit code.
TEST(WebloginClientTest, HelpStatesTheResultRule) {
  const Ran ran = RunToEnd({base::JoinPath(base::ProgramFolder(), "weblogin_client"), "--help"},
                           std::chrono::milliseconds(30000));
  ASSERT_TRUE(ran.ended);
  for (const char* part :
       {"\"user/loginByParvexResult\"", "\"loginByParvex/result/json?\"", "letter case ignored",
        "at least 5 characters", "\"QW_ACCOUNT_LOGIN\"", "cannot be loaded",
        "ends the login at once", "Only http and https pages count", "2097152 bytes", "  0  ",
        "  1  ", "  2  ", "  3  ", "  4  ", "  5  "}) {
    EXPECT_NE(ran.out.find(part), std::string::npos) << part;
  }
}

}  // namespace
}  // namespace weblogin_test
