// Copyright the Velmora authors.
// The library frame: lm_init / lm_uninit against the SDK stand-in, the SDK binding, the client
// callback, the XML settings, the library log and the crash report writer.

#include <dirent.h>
#include <json/json.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cctype>
#include <climits>

#include "include/nim_zq.h"
#include "standins/nim/nim_standin.h"
#include "voicechat/client_config.h"
#include "voicechat/crash_report.h"
#include "voicechat/library_log.h"
#include "voicechat/login_manager.h"
#include "voicechat/nim_zq_init.h"
#include "voicechat/sdk_instance.h"
#include "voicechat/tests/voicechat_test_support.h"

namespace nim_zq {
namespace test {
namespace {

using ::testing::ElementsAre;

using FrameTest = VoiceChatTest;

// The JSON text of a recorded call: everything from the first '{' to the last '}'.
Json::Value JsonOfCall(const std::string& call) {
  // Taking the first '{' and the last '}' keeps nested objects whole. A call with no brace on one
  // side gives a null Value, which fails the isObject checks.
  Json::Value value;
  const size_t begin = call.find('{');
  const size_t end = call.rfind('}');
  if (begin == std::string::npos || end == std::string::npos)
    return value;
  Json::Reader().parse(call.substr(begin, end - begin + 1), value);
  return value;
}

// Whether |text| matches |pattern|, where '#' stands for one decimal digit and '*' for one or more.
bool MatchesPattern(const std::string& text, const std::string& pattern) {
  // |t| walks |text| while |p| walks |pattern|. There is no backtracking: '*' takes every digit it
  // can, so "*5" can never match "125".
  size_t t = 0;
  for (size_t p = 0; p < pattern.size(); ++p) {
    if (pattern[p] == '#' || pattern[p] == '*') {
      if (t >= text.size() || !isdigit(static_cast<unsigned char>(text[t])))
        return false;
      ++t;
      // Greedy, e.g. "*.dmp" against "17.dmp": the '#' step takes 1, this loop takes 7, then '.'
      // matches.
      while (pattern[p] == '*' && t < text.size() && isdigit(static_cast<unsigned char>(text[t])))
        ++t;
    } else if (t >= text.size() || text[t++] != pattern[p]) {
      return false;
    }
  }
  // Text left over after the pattern ends means no match.
  return t == text.size();
}

// The count of calls is exact, so any extra SDK call made by lm_init fails the test. nim_http_init
// is checked through its own counter, as a difference from the value read before.
TEST_F(FrameTest, InitCallsTheSdkInOrder) {
  const int32_t http_inits = nim_http_standin_init_count();
  ASSERT_EQ(lm_init(), LM_INIT_OK);
  const std::vector<std::string> calls = SdkCalls();
  ASSERT_EQ(calls.size(), 7u);
  EXPECT_EQ(calls[0].rfind(R"(nim_client_init("TolvaneClient", "", "{)", 0), 0u) << calls[0];
  EXPECT_EQ(calls[1], "nim_tool_get_local_appdata_dir()");
  // The text handed out by nim_tool_get_local_appdata_dir is given back here; unreleased_texts
  // being zero confirms that nothing else stays held.
  EXPECT_EQ(calls[2], "nim_global_free_buf(text)");
  EXPECT_EQ(calls[3], R"(nim_client_reg_auto_relogin_cb("", cb))");
  EXPECT_EQ(calls[4], R"(nim_client_reg_disconnect_cb("", cb))");
  EXPECT_EQ(calls[5], R"(nim_vchat_init(""))");
  EXPECT_EQ(calls[6], "nim_vchat_set_cb_func(cb)");
  EXPECT_EQ(nim_http_standin_init_count(), http_inits + 1);
  EXPECT_EQ(nim_standin_unreleased_texts(), 0);

  // The configuration: compact JSON, one object global_config.
  EXPECT_EQ(calls[0].find(' ', calls[0].find('{')), std::string::npos) << "not compact";
  // Parses the configuration passed in the first call.
  const Json::Value config = JsonOfCall(calls[0]);
  ASSERT_TRUE(config.isObject());
  EXPECT_EQ(config.getMemberNames(), std::vector<std::string>{"global_config"});
  const Json::Value& global = config["global_config"];
  // Exactly five keys; any added or dropped key fails.
  EXPECT_EQ(global.size(), 5u);
  EXPECT_EQ(global["db_encrypt_key"].asString().size(), 6u);
  EXPECT_EQ(global["preload_attach"], Json::Value(true));
  EXPECT_EQ(global["preload_image_quality"], Json::Value(-1));
  EXPECT_EQ(global["preload_image_resize"], Json::Value(""));
  EXPECT_EQ(global["sdk_log_level"], Json::Value(5));
}

// For each case one SDK call is made to fail. lm_init must return that case's code, stop at that
// call, and never register the chat callback.
TEST_F(FrameTest, InitFailuresStopWhereTheyHappen) {
  struct Case {
    const char* failing;
    int32_t result;
    const char* last_call;
  } cases[] = {
      {"nim_client_init", LM_INIT_CLIENT_FAILED, "nim_client_init("},
      {"nim_vchat_init", LM_INIT_VCHAT_FAILED, "nim_vchat_init("},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing);
    // Uninit and reset before each case, so that no state or failure setting carries over from the
    // case before.
    lm_uninit();
    nim_standin_reset();
    nim_standin_set_result(c.failing, false);
    EXPECT_EQ(lm_init(), c.result);
    const std::vector<std::string> calls = SdkCalls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().rfind(c.last_call, 0), 0u) << calls.back();
    EXPECT_EQ(FindCall(calls, "nim_vchat_set_cb_func"), -1);
  }
}

// The key comes from DbEncryptKey() when no setting is present, and from server_conf.txt when it
// names one.
TEST_F(FrameTest, DatabaseKeyIsASettingWithABuiltInDefault) {
  ASSERT_EQ(lm_init(), LM_INIT_OK);
  const std::string default_key =
      JsonOfCall(SdkCalls()[0])["global_config"]["db_encrypt_key"].asString();
  EXPECT_EQ(default_key, DbEncryptKey());
  lm_uninit();
  // Clearing the calls makes SdkCalls()[0] the nim_client_init of the second lm_init.
  nim_standin_clear_calls();

  WriteServerConf(R"(db_encrypt_key="Abcxyz")");
  ASSERT_EQ(lm_init(), LM_INIT_OK);
  EXPECT_EQ(JsonOfCall(SdkCalls()[0])["global_config"]["db_encrypt_key"].asString(), "Abcxyz");
}

// calls_before records how many SDK calls had been made when the report arrived. Equal to the
// index of nim_client_cleanup, it shows the {1, 102} report came just before cleanup.
TEST_F(FrameTest, UninitReportsBeforeTheSdkIsCleanedUp) {
  InitSdk();
  lm_uninit();
  const std::vector<std::string> calls = SdkCalls();
  ASSERT_THAT(ReportPairs(), ElementsAre(std::make_pair(1, 102)));
  const int cleanup = FindCall(calls, R"(nim_client_cleanup(""))");
  ASSERT_GE(cleanup, 0);
  EXPECT_EQ(Reports()[0].calls_before, cleanup);
  EXPECT_EQ(nim::CurrentSdk(), nullptr);
}

// The local shared_ptr is dropped before lm_uninit, so only the library holds the first instance
// when uninit runs.
TEST_F(FrameTest, ReinitAfterUninitBindsAfreshAndCallbacksFlowAgain) {
  InitSdk();
  std::shared_ptr<nim::SDKInstance> first = nim::CurrentSdk();
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->IsCached("nim_vchat_init"));
  first.reset();

  lm_uninit();
  EXPECT_EQ(nim::CurrentSdk(), nullptr);
  // The SDK dropped its handlers at cleanup: events now reach nobody.
  nim_standin_fire_vchat_event(11, 5, 0, "");
  Settle();
  // Only lm_uninit's own report is present, so the event fired after cleanup was not delivered.
  EXPECT_THAT(ReportPairs(), ElementsAre(std::make_pair(1, 102)));

  ClearReports();
  ASSERT_EQ(lm_init(), LM_INIT_OK);
  std::shared_ptr<nim::SDKInstance> second = nim::CurrentSdk();
  ASSERT_NE(second, nullptr);
  // Every name was asked of the library again.
  EXPECT_EQ(second->library_lookups(), 7u);
  nim_standin_fire_vchat_event(11, 5, 0, "");
  Settle();
  // Event 11 gives report {4, 404} once the handlers are registered again.
  EXPECT_THAT(ReportPairs(), ElementsAre(std::make_pair(4, 404)));
}

TEST_F(FrameTest, CallbackSetBeforeInitAndEmptyCallbackStopsReports) {
  // The fixture set the callback before lm_init.
  InitSdk();
  nim_standin_fire_vchat_event(1, 9, 200, "");
  Settle();
  // Event 1 with code 200 gives {4, 400}.
  EXPECT_THAT(ReportPairs(), ElementsAre(std::make_pair(4, 400)));

  // A record whose function is null stops reports. The later null pointer leaves that in place, so
  // neither the event nor lm_uninit's {1, 102} is reported, and the count stays at one.
  const lm_cb_record none{nullptr};
  lm_cb_set(&none);
  lm_cb_set(nullptr);  // no record: nothing changes
  nim_standin_fire_vchat_event(1, 9, 200, "");
  Settle();
  lm_uninit();
  EXPECT_EQ(ReportPairs().size(), 1u);
}

// The cases show the rules: leading whitespace, then at most one sign, then digits up to the first
// non-digit. The result is clamped to the int32 range, and text with no digits gives 0, so "+-3"
// is 0.
TEST(LenientIntegerTest, ReadsLikeTheSettingsExpect) {
  const struct {
    const char* text;
    int32_t value;
  } cases[] = {
      {"  +3abc", 3},
      {"\t\n 42", 42},
      {"-17", -17},
      {"99999999999", INT_MAX},
      {"2147483647", INT_MAX},
      {"2147483648", INT_MAX},
      {"-2147483648", INT_MIN},
      {"-99999999999", INT_MIN},
      {"abc", 0},
      {"", 0},
      {"+", 0},
      {"+-3", 0},
      {"00012", 12},
      {"7 8", 7},
  };
  for (const auto& c : cases)
    EXPECT_EQ(LenientToInt(c.text), c.value) << '"' << c.text << '"';
  // A null text also gives 0.
  EXPECT_EQ(LenientToInt(nullptr), 0);
}

// An attribute that is absent, or a file that is not well-formed, gives the default (log level 2).
// An attribute that is present but has no digits gives 0, as "x" and "none" show.
TEST_F(FrameTest, SettingsComeFromTheXmlFilesWithDefaults) {
  // No files: defaults.
  EXPECT_EQ(ReadLogLevel(), 2);
  EXPECT_EQ(ReadAppVersion(), 0);
  EXPECT_EQ(GetConfigInt(kConfVideoQuality), 0);

  WriteServerConf(R"(kNIMSDKLogLevel="  +3abc" video_quality="2" audio_record="x")");
  EXPECT_EQ(ReadLogLevel(), 3);
  EXPECT_EQ(GetConfigInt(kConfVideoQuality), 2);
  EXPECT_EQ(GetConfigInt(kConfAudioRecord), 0);
  WriteServerConf(R"(kNIMSDKLogLevel="12345678901234")");
  EXPECT_EQ(ReadLogLevel(), INT_MAX);
  WriteServerConf(R"(kNIMSDKLogLevel="none")");
  EXPECT_EQ(ReadLogLevel(), 0);
  WriteServerConf(R"(other="1")");
  EXPECT_EQ(ReadLogLevel(), 2);
  WriteFile(dir_ + "/server_conf.txt", "<conf kNIMSDKLogLevel=\"3\"");  // not well-formed
  EXPECT_EQ(ReadLogLevel(), 2);

  // Only the first ver element is read; its " 42x" gives 42, and the second element's "9" is
  // ignored.
  WriteFile(dir_ + "/app_ver.dll",
            R"(<app><ver version=" 42x" version_flag="beta"/><ver version="9"/></app>)");
  EXPECT_EQ(ReadAppVersion(), 42);
  // A ver element without a version attribute gives 0.
  WriteFile(dir_ + "/app_ver.dll", R"(<app><ver version_flag="beta"/></app>)");
  EXPECT_EQ(ReadAppVersion(), 0);
  // Content that is not XML gives 0.
  WriteFile(dir_ + "/app_ver.dll",
            "\x7f"
            "ELF not xml");
  EXPECT_EQ(ReadAppVersion(), 0);
}

// The cases show the rule: value i replaces the first "{i}" found after the previous insertion, or
// is appended at the end if there is none. Inserted text is not scanned again. In "{0}{0}", "a"
// fills the first slot; "b" finds no "{1}" and is appended.
TEST(LogLineTest, FillsPlaceholdersInOrder) {
  const struct {
    const char* templ;
    std::vector<std::string> values;
    const char* message;
  } cases[] = {
      {"OnLoginCallback: {0} - {1}", {"3", "200"}, "OnLoginCallback: 3 - 200"},
      {"-----login begin-----", {}, "-----login begin-----"},
      {"EndChat {0}", {"{\"a\":1}"}, "EndChat {\"a\":1}"},
      {"no placeholder", {"x"}, "no placeholderx"},
      {"{0}{0}", {"a", "b"}, "a{0}b"},
      {"{1} first",
       {"a", "b"},
       "{1} firsta"
       "b"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FillTemplate(c.templ, c.values), c.message) << c.templ;
}

// Only the file name after the last '/' or '\' is kept. The line ends in "\r\n".
TEST(LogLineTest, ComposesHeadLevelAndLineEnd) {
  std::tm when{};
  when.tm_year = 2026 - 1900;
  when.tm_mon = 0;
  when.tm_mday = 2;
  when.tm_hour = 3;
  when.tm_min = 4;
  when.tm_sec = 5;
  EXPECT_EQ(ComposeLogLine(when, "src\\voicechat/login_manager.cc", 77, LV_APP,
                           "OnLoginCallback: 3 - 200"),
            "[2026-01-02 03:04:05 login_manager.cc:77 LV_APP] OnLoginCallback: 3 - 200\r\n");
  // Level numbers 0, 1 and 3 map to these names.
  EXPECT_STREQ(LogLevelName(0), "LV_ERR");
  EXPECT_STREQ(LogLevelName(1), "LV_WAR");
  EXPECT_STREQ(LogLevelName(3), "LV_PRO");
}

// The byte order mark is written once, when the file is created; the second line must not add
// another.
TEST_F(FrameTest, LogFileStartsWithOneByteOrderMarkAndIsOwnerOnly) {
  const std::string path = dir_ + "/log.txt";
  LibraryLog::GetInstance().SetPath(path);
  NZQ_LOG_APP("OnLoginCallback: {0} - {1}") << 3 << 200;
  NZQ_LOG_APP("second");
  const std::string text = ReadFile(path);
  ASSERT_GE(text.size(), 3u);
  EXPECT_EQ(text.substr(0, 3), "\xEF\xBB\xBF");
  EXPECT_EQ(text.find("\xEF\xBB\xBF", 3), std::string::npos);
  // '*' stands for the source line number of each log statement.
  EXPECT_TRUE(
      MatchesPattern(text.substr(3),
                     "[####-##-## ##:##:## frame_unittest.cc:* LV_APP] OnLoginCallback: 3 - 200\r\n"
                     "[####-##-## ##:##:## frame_unittest.cc:* LV_APP] second\r\n"))
      << text;
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Below the threshold nothing is written.
  LibraryLog::GetInstance().SetLevel(LV_WAR);
  NZQ_LOG_APP("dropped");
  EXPECT_EQ(ReadFile(path), text);
}

// With level 1 set in server_conf.txt, the login writes no log line, but the client still gets its
// {2, 200} report.
TEST_F(FrameTest, LogLevelOneFromTheSettingsSilencesTheLoginLog) {
  WriteServerConf(R"(kNIMSDKLogLevel="1")");
  LoginManager::ResetForTesting();
  InitSdk();
  LoginOk("quiet");
  EXPECT_TRUE(ReadLog("quiet").empty());
  EXPECT_THAT(ReportPairs(), ElementsAre(std::make_pair(2, 200)));
}

// timegm reads |when| as UTC, so the expected names do not depend on the test machine's time zone.
// The 2000-02-29 case checks a leap day.
TEST(CrashReportTest, FileNameIsTheLocalTimeStamp) {
  char name[32];
  FormatCrashFileName(0, name);
  EXPECT_STREQ(name, "19700101_000000.dmp");
  std::tm when{};
  when.tm_year = 2026 - 1900;
  when.tm_mon = 11;
  when.tm_mday = 12;
  when.tm_hour = 22;
  when.tm_min = 50;
  when.tm_sec = 31;
  FormatCrashFileName(static_cast<long long>(timegm(&when)), name);
  EXPECT_STREQ(name, "20261212_225031.dmp");
  when = std::tm{};
  when.tm_year = 2000 - 1900;
  when.tm_mon = 1;
  when.tm_mday = 29;
  FormatCrashFileName(static_cast<long long>(timegm(&when)), name);
  EXPECT_STREQ(name, "20000229_000000.dmp");
}

// Ended by the fault: killed by the signal, or (under AddressSanitizer, whose handler the report
// writer hands the signal back to) exited with a failure.
bool EndedByTheFault(int status) {
  // Accepts a death by any signal, or any non-zero exit.
  return WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) != 0);
}

TEST(CrashReportTest, WritesTheReportThenLetsTheProcessEnd) {
  const std::string dir = MakeTempDir();
  ASSERT_FALSE(dir.empty());
  // The block runs in a child process. The parent checks only the exit status, and the empty
  // pattern accepts any stderr output.
  EXPECT_EXIT(
      {
        InstallCrashReportWriter();
        SetCrashReportFolder(dir + "/");
        raise(SIGSEGV);
        // Not reached when the signal ends the process as it should.
        fprintf(stderr, "survived\n");
        _exit(0);
      },
      EndedByTheFault, "");
  // Only names that match the pattern in full are counted, and exactly one report must be found.
  std::vector<std::string> reports;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* entry = readdir(d)) {
      if (MatchesPattern(entry->d_name, "########_######.dmp"))
        reports.push_back(entry->d_name);
    }
    closedir(d);
  }
  ASSERT_EQ(reports.size(), 1u);
  const std::string report = ReadFile(dir + "/" + reports[0]);
  EXPECT_NE(report.find("signal 11 (SEGV)"), std::string::npos) << report.substr(0, 200);
  EXPECT_NE(report.find("backtrace:\n"), std::string::npos);
  EXPECT_NE(report.find("memory map:\n"), std::string::npos);
  // "[stack]" is looked for in the report's memory map.
  EXPECT_NE(report.find("[stack]"), std::string::npos);
  RemoveTree(dir);
}

}  // namespace
}  // namespace test
}  // namespace nim_zq
