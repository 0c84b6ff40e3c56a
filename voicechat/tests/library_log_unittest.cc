// Copyright the Velmora authors.
// The library log: line composition, the file it writes and the threshold.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "include/nim_zq.h"
#include "standins/nim/nim_standin.h"
#include "voicechat/library_log.h"
#include "voicechat/login_manager.h"
#include "voicechat/tests/voicechat_test_support.h"

namespace nim_zq {
namespace test {
namespace {

using ::testing::ElementsAre;

using LibraryLogTest = VoiceChatTest;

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
  EXPECT_STREQ(LogLevelName(0), "LV_ERR");
  EXPECT_STREQ(LogLevelName(1), "LV_WAR");
  EXPECT_STREQ(LogLevelName(3), "LV_PRO");
}

TEST_F(LibraryLogTest, LogFileStartsWithOneByteOrderMarkAndIsOwnerOnly) {
  const std::string path = dir_ + "/log.txt";
  LibraryLog::GetInstance().SetPath(path);
  NZQ_LOG_APP("OnLoginCallback: {0} - {1}") << 3 << 200;
  NZQ_LOG_APP("second");
  const std::string text = ReadFile(path);
  ASSERT_GE(text.size(), 3u);
  EXPECT_EQ(text.substr(0, 3), "\xEF\xBB\xBF");
  EXPECT_EQ(text.find("\xEF\xBB\xBF", 3), std::string::npos);
  EXPECT_TRUE(MatchesPattern(
      text.substr(3),
      "[####-##-## ##:##:## library_log_unittest.cc:* LV_APP] OnLoginCallback: 3 - 200\r\n"
      "[####-##-## ##:##:## library_log_unittest.cc:* LV_APP] second\r\n"))
      << text;
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Below the threshold nothing is written.
  LibraryLog::GetInstance().SetLevel(LV_WAR);
  NZQ_LOG_APP("dropped");
  EXPECT_EQ(ReadFile(path), text);
}

TEST_F(LibraryLogTest, NeverWritesThroughWhatStandsInTheLogsPlace) {
  // A file of the test's own that the log must never reach.
  const std::string victim = dir_ + "/victim";
  const std::string log = dir_ + "/log.txt";
  const bool root = geteuid() == 0;
  struct Case {
    const char* label;
    std::function<void()> plant;
    bool needs_root;  // to hand the planted thing to another user
  };
  const Case cases[] = {
      {"a link to a file of the user's", [&] { symlink(victim.c_str(), log.c_str()); }, false},
      {"another user's link",
       [&] {
         symlink(victim.c_str(), log.c_str());
         lchown(log.c_str(), kOtherUser, kOtherUser);
       },
       true},
      {"a dangling link", [&] { symlink((dir_ + "/created").c_str(), log.c_str()); }, false},
      {"a second name of the file", [&] { link(victim.c_str(), log.c_str()); }, false},
      {"a FIFO", [&] { mkfifo(log.c_str(), 0600); }, false},
      {"a folder", [&] { mkdir(log.c_str(), 0700); }, false},
      {"another user's file",
       [&] {
         WriteFile(log, "theirs");
         chown(log.c_str(), kOtherUser, kOtherUser);
       },
       true},
  };
  for (const Case& c : cases) {
    if (c.needs_root && !root)
      continue;
    SCOPED_TRACE(c.label);
    WriteFile(victim, "precious\n");
    c.plant();
    struct stat before {};
    ASSERT_EQ(lstat(log.c_str(), &before), 0);
    LibraryLog::GetInstance().SetPath(log);
    NZQ_LOG_APP("must not land");  // returns at once, also for the FIFO
    EXPECT_EQ(ReadFile(victim), "precious\n");
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/created"));
    struct stat after {};
    ASSERT_EQ(lstat(log.c_str(), &after), 0);
    EXPECT_EQ(after.st_size, before.st_size);
    EXPECT_EQ(after.st_mode, before.st_mode);
    LibraryLog::GetInstance().SetPath("");
    RemoveTree(log);
    std::filesystem::remove(victim);
  }
}

TEST_F(LibraryLogTest, LinesKeptUntilTheLogHasAPlaceComeFirst) {
  NZQ_LOG_APP("dropped: no path");
  NZQ_LOG_APP_OR_KEEP("kept {0}") << 1;
  NZQ_LOG_APP_OR_KEEP("kept {0}") << 2;
  const std::string path = dir_ + "/log.txt";
  LibraryLog::GetInstance().SetPath(path);
  NZQ_LOG_APP("after");
  NZQ_LOG_APP_OR_KEEP("at once");
  EXPECT_TRUE(MatchesPattern(ReadFile(path),
                             "\xEF\xBB\xBF"
                             "[####-##-## ##:##:## library_log_unittest.cc:* LV_APP] kept 1\r\n"
                             "[####-##-## ##:##:## library_log_unittest.cc:* LV_APP] kept 2\r\n"
                             "[####-##-## ##:##:## library_log_unittest.cc:* LV_APP] after\r\n"
                             "[####-##-## ##:##:## library_log_unittest.cc:* LV_APP] at once\r\n"))
      << ReadFile(path);
}

TEST_F(LibraryLogTest, LogLevelOneFromTheSettingsSilencesTheLoginLog) {
  WriteServerConf(R"(kNIMSDKLogLevel="1")");
  InitSdk();
  LoginManager::ResetForTesting();  // takes its level when it is made
  LoginOk("quiet");
  EXPECT_TRUE(ReadLog("quiet").empty());
  EXPECT_THAT(ReportPairs(), ElementsAre(std::make_pair(2, 200)));
}

TEST(LogLineTest, InsertedTextsHaveTheirControlCharactersEscaped) {
  const struct {
    std::string text;
    const char* written;
  } cases[] = {
      {"alice", "alice"},
      {"eve\r\n[2026-01-01 00:00:00 login_manager.cc:1 LV_APP] forged",
       "eve\\r\\n[2026-01-01 00:00:00 login_manager.cc:1 LV_APP] forged"},
      {"tab\there", "tab\\there"},
      {std::string("nul\0bel\a", 8) + "\x1b[31m\x7f", "nul\\x00bel\\x07\\x1B[31m\\x7F"},
      {"\xE4\xB8\xAD back\\slash", "\xE4\xB8\xAD back\\slash"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EscapeControls(c.text), c.written);
    EXPECT_EQ(OlderLogPath("/u/alice/log.txt"), "/u/alice/log.1.txt");
    EXPECT_EQ(OlderLogPath("/u/alice/log"), "/u/alice/log.1");
  }
}

// The log keeps at most kMaxLogFileBytes in log.txt and as much in log.1.txt, whatever is written;
// each file starts with its byte order mark and holds whole lines only.
TEST_F(LibraryLogTest, LogIsBoundedToTwoFilesOfTheDocumentedSize) {
  const std::string path = dir_ + "/log.txt";
  const std::string older = dir_ + "/log.1.txt";
  LibraryLog::GetInstance().SetPath(path);
  const std::string filler(1000, 'f');
  size_t written = 0;
  while (written < 3 * kMaxLogFileBytes) {
    NZQ_LOG_APP("line {0}") << filler;
    written += 1000;
  }
  for (const std::string& file : {path, older}) {
    SCOPED_TRACE(file);
    const std::string text = ReadFile(file);
    EXPECT_LE(text.size(), kMaxLogFileBytes);
    EXPECT_EQ(text.compare(0, 4, "\xEF\xBB\xBF["), 0);
    EXPECT_EQ(text.compare(text.size() - 2, 2, "\r\n"), 0);
  }
  EXPECT_GT(ReadFile(older).size(), kMaxLogFileBytes - 2000);  // moved aside when full, not before
  // A line longer than the bound is dropped, and moves nothing aside.
  const std::string before = ReadFile(path);
  NZQ_LOG_APP("huge {0}") << std::string(kMaxLogFileBytes, 'h');
  EXPECT_EQ(ReadFile(path), before);
  EXPECT_GT(ReadFile(older).size(), kMaxLogFileBytes - 2000);
}

// A host that retries the login in a loop cannot fill the disk: logins in a loop, each writing its
// four lines, leave at most the bound in log.txt and log.1.txt. 80,000 of them write about three
// times the bound (a login costs about 0.4 ms on a loaded machine); VOICECHAT_LOGIN_LOOPS sets
// another count (the issue's 500,000 is run so by hand). An account holding a line break leaves
// one line, its break written out.
TEST_F(LibraryLogTest, LoginsInALoopStayWithinTheBoundAndAccountsCannotForgeLines) {
  InitSdk();
  lm_login("eve\r\n[2026-01-01 00:00:00 login_manager.cc:1 LV_APP] Account admin", "");
  const std::string log =
      ReadLog("eve\r\n[2026-01-01 00:00:00 login_manager.cc:1 lv_app] account admin");
  EXPECT_NE(log.find("] Account eve\\r\\n[2026-01-01 00:00:00 login_manager.cc:1 lv_app] account "
                     "admin\r\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("\n[2026-01-01"), std::string::npos) << log;

  const char* loops_setting = getenv("VOICECHAT_LOGIN_LOOPS");
  const int loops = loops_setting != nullptr ? atoi(loops_setting) : 80000;
  for (int i = 0; i < loops; ++i) {
    lm_login("looper", "");  // an empty token: nothing is sent, the four lines are written
    if (i % 10000 == 0)
      nim_standin_clear_calls();
  }
  const std::string folder = dir_ + "/users/looper/";
  EXPECT_LE(ReadFile(folder + "log.txt").size(), kMaxLogFileBytes);
  EXPECT_LE(ReadFile(folder + "log.1.txt").size(), kMaxLogFileBytes);
  EXPECT_GT(ReadFile(folder + "log.1.txt").size(), kMaxLogFileBytes / 2);
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    files += entry.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 2u);
}

}  // namespace
}  // namespace test
}  // namespace nim_zq
