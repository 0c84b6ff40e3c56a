// Copyright the Velmora authors.
// Login, re-login, disconnection and logout against the SDK stand-in.

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>

#include "include/nim_zq.h"
#include "standins/nim/nim_standin.h"
#include "voicechat/client_config.h"
#include "voicechat/library_log.h"
#include "voicechat/login_manager.h"
#include "voicechat/private_folder.h"
#include "voicechat/tests/voicechat_test_support.h"

namespace nim_zq {
namespace test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// Every login test starts from an initialized library: the shared fixture set-up runs first, then
// InitSdk.
class LoginTest : public VoiceChatTest {
 protected:
  void SetUp() override {
    VoiceChatTest::SetUp();
    InitSdk();
  }
  // Reads the singleton's login state, compared against the kLoginState constants.
  int32_t state() { return LoginManager::GetInstance().state(); }
};

// stat follows links, so a link to a folder counts as a folder; a missing path gives false instead
// of failing.
bool IsFolder(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Keeps the permission bits plus setuid, setgid and sticky; a failed stat yields 0, so a missing
// folder also fails an exact 0700 check.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Only ASCII letters are lowered; the two-byte A-umlaut passes through unchanged.
TEST_F(LoginTest, LoginLowerCasesTheAccountSendsItAndLogsTheSteps) {
  WriteFile(dir_ + "/app_ver.dll", R"(<app><ver version="7" version_flag="x"/></app>)");
  InitSdk();                                        // the files are read by lm_init
  const std::string account = "MiXed\xC3\x84Name";  // the A-umlaut stays as it is
  const std::string lower = "mixed\xC3\x84name";
  lm_login(account.c_str(), "Tok3N");
  Settle();

  const std::vector<std::string> calls = SdkCalls();
  // ASSERT stops the test here, so calls[2] is never read from a shorter list.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0], "nim_tool_get_user_appdata_dir(\"" + lower + "\")");
  EXPECT_EQ(calls[1], "nim_global_free_buf(text)");
  EXPECT_EQ(calls[2],
            "nim_client_login(\"" + AppKey() + "\", \"" + lower + "\", \"Tok3N\", \"\", cb)");
  // The text returned by the user-folder call must be handed back to the SDK; the
  // nim_global_free_buf call in calls[1] is that release.
  EXPECT_EQ(nim_standin_unreleased_texts(), 0);

  const std::string user_folder = dir_ + "/users/" + lower + "/";
  for (const std::string& folder :
       {dir_ + "/users", user_folder, user_folder + "image", user_folder + "audio"}) {
    EXPECT_TRUE(IsFolder(folder)) << folder;
    EXPECT_EQ(ModeOf(folder), 0700u) << folder;
  }

  const std::string log = ReadLog(lower);
  // Each search starts past the previous match, so a line found only earlier in the log fails as
  // out of order.
  size_t at = 0;
  for (const std::string& expected :
       {std::string("] App Version 7\r\n"), "] Account " + lower + "\r\n",
        "] UI ThreadId " + std::to_string(gettid()) + "\r\n",
        std::string("] -----login begin-----\r\n"), std::string("] OnLoginCallback: 1 - 200\r\n"),
        std::string("] OnLoginCallback: 2 - 200\r\n"),
        std::string("] OnLoginCallback: 3 - 200\r\n"),
        "] -----" + lower + " account login-----\r\n",
        std::string("] -----login end 200-----\r\n")}) {
    const size_t found = log.find(expected, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << expected << log;
    at = found + expected.size();
  }
  // Neither key ever reaches the log; the token does not either.
  EXPECT_THAT(log, Not(HasSubstr(AppKey())));
  EXPECT_THAT(log, Not(HasSubstr(DbEncryptKey())));
  EXPECT_THAT(log, Not(HasSubstr("Tok3N")));

  // Only the completed login (step 3, code 200) reports, as kind 2 with code 200.
  EXPECT_THAT(ReportPairs(), ElementsAre(std::make_pair(2, 200)));
  EXPECT_EQ(state(), kLoginStateLogin);
  EXPECT_EQ(LoginManager::GetInstance().account(), lower);
}

// The users folder itself is private; only the account's own folder is open to other users.
TEST_F(LoginTest, UserFolderOthersCanWriteKeepsTheLogOff) {
  const std::string folder = dir_ + "/users/mallory";
  ASSERT_TRUE(CheckPrivateFolder(dir_ + "/users", MissingFolders::kCreate, nullptr));
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  // mkdir's mode is filtered by the umask, so chmod sets 0777 explicitly.
  ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
  lm_login("mallory", "token");
  Settle();
  // The login itself goes on; nothing is written into the folder.
  EXPECT_THAT(ReportPairs(), ElementsAre(std::make_pair(2, 200)));
  EXPECT_FALSE(std::filesystem::exists(folder + "/log.txt"));
  EXPECT_FALSE(std::filesystem::exists(folder + "/image"));
  // An empty log path means lines have nowhere to go; they are not written elsewhere.
  EXPECT_TRUE(LibraryLog::GetInstance().path().empty());

  // The reason reaches the next log there is.
  LoginOk("trent");
  // The refusal noted during mallory's login turns up in the next log that gets a path, here
  // trent's.
  EXPECT_THAT(ReadLog("trent"), HasSubstr("] User data folder refused: " + folder +
                                          ": other users can change it\r\n"));
}

// Codes 302, 415 and 417 map to -201, -200 and -202; other codes pass through unchanged. Any code
// other than 200 reports and resets the state at any step. For example, step 1 with 302 gives (2,
// -201) and state None, while step 3 with 408 reports 408 as is.
TEST_F(LoginTest, StepRulesAndResultCodeMapping) {
  struct Case {
    int32_t step;
    int32_t code;
    std::vector<std::pair<int32_t, int32_t>> reports;
    int32_t state;
  };
  const Case cases[] = {
      {1, 200, {}, kLoginStateLogging},        // only logged
      {2, 200, {}, kLoginStateLogging},        // only logged
      {3, 200, {{2, 200}}, kLoginStateLogin},  // the completed login
      {1, 302, {{2, -201}}, kLoginStateNone},  // failures count at any step
      {3, 415, {{2, -200}}, kLoginStateNone}, {2, 417, {{2, -202}}, kLoginStateNone},
      {3, 408, {{2, 408}}, kLoginStateNone},  {3, 509, {{2, 509}}, kLoginStateNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "step " << c.step << " code " << c.code);
    // Each login sees exactly one scripted step, so its report comes from that step alone.
    nim_standin_clear_login_script();
    nim_standin_add_login_step(c.step, c.code);
    ClearReports();
    lm_login("bob", "token");
    Settle();
    EXPECT_EQ(ReportPairs(), c.reports);
    EXPECT_EQ(state(), c.state);
    // Every step is logged as "step - code", including steps that report nothing.
    EXPECT_THAT(ReadLog("bob"), HasSubstr("OnLoginCallback: " + std::to_string(c.step) + " - " +
                                          std::to_string(c.code) + "\r\n"));
  }
}

// Only 200 keeps the login. 302 and 500 also write a "DoLogout: 0 1" line, while 415 and 408 end
// the login without it.
TEST_F(LoginTest, ReloginOutcomes) {
  struct Case {
    int32_t code;
    int32_t reported;
    int32_t state;
    bool logout_line;
  };
  const Case cases[] = {
      {200, 200, kLoginStateLogin, false}, {415, -200, kLoginStateNone, false},
      {408, 408, kLoginStateNone, false},  {302, -201, kLoginStateNone, true},
      {500, 500, kLoginStateNone, true},
  };
  LoginOk("carol");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    ClearReports();
    // Only the text this case appends is checked, so earlier cases' lines cannot satisfy the
    // matchers.
    const size_t log_before = ReadLog("carol").size();
    nim_standin_fire_relogin(
        ("{\"err_code\":" + std::to_string(c.code) + ",\"login_step\":3,\"relogin\":true}")
            .c_str());
    Settle();
    EXPECT_THAT(ReportPairs(), ElementsAre(std::make_pair(2, c.reported)));
    EXPECT_EQ(state(), c.state);
    const std::string added = ReadLog("carol").substr(log_before);
    EXPECT_THAT(added, HasSubstr("OnReLoginCallback: 3 - " + std::to_string(c.code) + "\r\n"));
    EXPECT_THAT(added, HasSubstr("-----relogin end " + std::to_string(c.code) + "-----\r\n"));
    EXPECT_EQ(added.find("DoLogout: 0 1\r\n") != std::string::npos, c.logout_line) << added;
  }
  // A re-login report with code 200 before step 3 is only logged.
  ClearReports();
  // No err_code other than 200 and no step 3: neither a completion nor a failure.
  nim_standin_fire_relogin(R"({"err_code":200,"login_step":2})");
  Settle();
  EXPECT_THAT(ReportPairs(), IsEmpty());
}

// Records what the log held when the disconnection report arrived.
std::atomic<bool> g_log_line_before_report{false};
// The callback is a plain function pointer with no context argument, so its inputs are passed
// through globals; a null path makes it record reports only.
std::string* g_disconnect_log_path = nullptr;
void RecordDisconnectOrder(int32_t kind, int32_t code) {
  RecordReport(kind, code);
  // Kind 5 is the disconnection report. The log is read at the moment the report arrives.
  if (kind == 5 && g_disconnect_log_path != nullptr) {
    g_log_line_before_report =
        ReadFile(*g_disconnect_log_path).find("OnDisconnectCallback") != std::string::npos;
  }
}

TEST_F(LoginTest, DisconnectionIsReportedBeforeItIsLogged) {
  LoginOk("dave");
  ClearReports();
  std::string path = LogPath("dave");
  g_disconnect_log_path = &path;
  const lm_cb_record record{&RecordDisconnectOrder};
  lm_cb_set(&record);
  nim_standin_fire_disconnect("{}");
  Settle();
  // Cleared before the local path goes out of scope, so later reports cannot read through a
  // dangling pointer.
  g_disconnect_log_path = nullptr;
  // A disconnection reports -501 whatever the JSON holds; "{}" carries no code.
  EXPECT_THAT(ReportPairs(), ElementsAre(std::make_pair(5, -501)));
  EXPECT_FALSE(g_log_line_before_report);
  EXPECT_THAT(ReadLog("dave"), HasSubstr("] OnDisconnectCallback\r\n"));
  EXPECT_EQ(state(), kLoginStateLogin);  // unchanged
}

// Logout changes the state synchronously, before Settle, and makes no SDK call and no report.
TEST_F(LoginTest, LogoutEndsTheLoginStateOnlyAndTwiceIsHarmless) {
  LoginOk("erin");
  ClearReports();
  nim_standin_clear_calls();
  lm_logout();
  EXPECT_EQ(state(), kLoginStateNone);
  lm_logout();
  EXPECT_EQ(state(), kLoginStateNone);
  Settle();
  const std::string log = ReadLog("erin");
  const size_t first = log.find("] DoLogout: 1 3\r\n");
  ASSERT_NE(first, std::string::npos);
  // Searching from first + 1 requires a second, separate DoLogout line.
  EXPECT_NE(log.find("] DoLogout: 1 3\r\n", first + 1), std::string::npos);
  EXPECT_THAT(SdkCalls(), IsEmpty());
  EXPECT_THAT(ReportPairs(), IsEmpty());
}

// Null is handled like empty for both the account and the token.
TEST_F(LoginTest, EmptyAccountOrTokenSendsNothingAndReportsNothing) {
  for (const auto& [account, token] : {std::pair<const char*, const char*>{"frank", ""},
                                       {"", "token"},
                                       {"frank", nullptr},
                                       {nullptr, "token"}}) {
    nim_standin_clear_calls();
    lm_login(account, token);
    Settle();
    EXPECT_EQ(FindCall(SdkCalls(), "nim_client_login"), -1);
  }
  EXPECT_THAT(ReportPairs(), IsEmpty());
  // The begin line is still written to the account's log, although nothing is sent.
  EXPECT_THAT(ReadLog("frank"), HasSubstr("-----login begin-----"));
}

TEST_F(LoginTest, AppKeyComesFromTheSettings) {
  WriteServerConf(R"(app_key="00112233445566778899aabbccddeeff")");
  InitSdk();
  lm_login("gina", "token");
  Settle();
  // Index 2 is the login call, after the folder lookup and the buffer release.
  EXPECT_EQ(FindCall(SdkCalls(), R"(nim_client_login("00112233445566778899aabbccddeeff", )"), 2);
  EXPECT_THAT(ReadLog("gina"), Not(HasSubstr("00112233445566778899aabbccddeeff")));
}

// Wrong types, fractional or out-of-range numbers, a missing code and truncated JSON each give no
// usable code. The login is then neither completed nor failed, so the state stays Logging.
TEST_F(LoginTest, MalformedLoginReportsAreDropped) {
  const char* reports[] = {
      "",
      "null",
      "not json",
      "[1,2,3]",
      "\"text\"",
      R"({"err_code":"200","login_step":3})",
      R"({"login_step":3})",
      R"({"err_code":200.5,"login_step":3})",
      R"({"err_code":99999999999,"login_step":3})",
      R"({"err_code":200,"login_step":"3"})",  // no usable step: not the completed login
      R"({"err_code":200,"login_step":3)",
      R"({"err_code":{"x":1},"login_step":[3]})",
  };
  nim_standin_clear_login_script();
  for (const char* report : reports)
    nim_standin_add_login_report(report);
  lm_login("hank", "token");
  Settle();
  EXPECT_THAT(ReportPairs(), IsEmpty());
  EXPECT_EQ(state(), kLoginStateLogging);

  // A failure code without a step still ends the login.
  nim_standin_clear_login_script();
  // The failure mapping needs only err_code; the missing step does not matter.
  nim_standin_add_login_report(R"({"err_code":302})");
  lm_login("hank", "token");
  Settle();
  EXPECT_THAT(ReportPairs(), ElementsAre(std::make_pair(2, -201)));
}

// A plain TEST, not the fixture, so lm_init never runs. After reset, a login must reach the SDK by
// no path, synchronous or queued; wait_idle covers the queued case.
TEST(LoginBeforeInitTest, DoesNothing) {
  nim_standin_reset();
  nim_standin_clear_calls();
  lm_login("ivy", "token");
  EXPECT_TRUE(nim_standin_wait_idle(5000));
  EXPECT_THAT(SdkCalls(), IsEmpty());
}

}  // namespace
}  // namespace test
}  // namespace nim_zq
