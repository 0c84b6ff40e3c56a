// Copyright the Velmora authors.
// The two XML files of the library folder and the lenient integer reading of their values.

#include <sys/stat.h>

#include <climits>
#include <functional>
#include <string>

#include "include/nim_zq.h"
#include "standins/nim/nim_standin.h"
#include "voicechat/client_config.h"
#include "voicechat/tests/voicechat_test_support.h"

namespace nim_zq {
namespace test {
namespace {

using ClientConfigTest = VoiceChatTest;

// The cases give the reading rule: leading whitespace is skipped, one optional sign is taken,
// digits are read up to the first other character, values past the int32_t range saturate to
// INT_MAX or INT_MIN, and the result is 0 when no digit follows the sign.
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
  // A null text reads as 0 as well.
  EXPECT_EQ(LenientToInt(nullptr), 0);
}

TEST_F(ClientConfigTest, SettingsComeFromTheXmlFilesWithDefaults) {
  // No files: defaults.
  EXPECT_EQ(ReadLogLevel(), 2);
  EXPECT_EQ(ReadAppVersion(), 0);
  EXPECT_EQ(GetConfigInt(kConfVideoQuality), 0);
  // The state tells a missing file apart from one read or refused; the trailing slash is part of
  // the folder argument.
  EXPECT_EQ(ServerConf::Read(dir_ + "/").state, ConfigFileState::kMissing);

  // Each file written is read by the next lookup.
  WriteServerConf(R"(kNIMSDKLogLevel="  +3abc" video_quality="2" audio_record="x")");
  EXPECT_EQ(ReadLogLevel(), 3);
  EXPECT_EQ(GetConfigInt(kConfVideoQuality), 2);
  // "x" has no digit, so the lenient reading gives 0.
  EXPECT_EQ(GetConfigInt(kConfAudioRecord), 0);
  WriteServerConf(R"(kNIMSDKLogLevel="12345678901234")");
  // Fourteen digits overflow int32_t and saturate to INT_MAX rather than wrapping.
  EXPECT_EQ(ReadLogLevel(), INT_MAX);
  WriteServerConf(R"(kNIMSDKLogLevel="none")");
  EXPECT_EQ(ReadLogLevel(), 0);
  // Other attributes before the one asked for, even values holding > and /, do not hide it.
  WriteServerConf(R"(other="1" quoted="a>b/" kNIMSDKLogLevel="1")");
  EXPECT_EQ(ReadLogLevel(), 1);
  // A file holding only a comment and a CDATA section gives no log level, so the default 2 comes
  // back.
  WriteServerConf("\r\n<!-- <a><a><a> --><![CDATA[<b><b>]]>" + std::string(100, ' '));
  EXPECT_EQ(ReadLogLevel(), 2);

  // Only the first ver element counts: " 42x" reads as 42, and the later version "9" does not
  // replace it.
  WriteFile(dir_ + "/app_ver.dll",
            R"(<app><ver version=" 42x" version_flag="beta"/><ver version="9"/></app>)");
  EXPECT_EQ(ReadAppVersion(), 42);
  // A ver without version reads as 0, yet the file itself counts as read.
  WriteFile(dir_ + "/app_ver.dll", R"(<app><ver version_flag="beta"/></app>)");
  EXPECT_EQ(ReadAppVersion(), 0);
  EXPECT_EQ(VersionFile::Read(dir_ + "/").state, ConfigFileState::kRead);
}

// Nested(3) is "<a><a><a></a></a></a>": 7 bytes per level, so Nested(8000) is 56000 bytes, under
// the 65536-byte limit, and Nested(100000) is 700000, over it.
std::string Nested(int depth) {
  std::string text;
  for (int i = 0; i < depth; ++i)
    text += "<a>";
  for (int i = 0; i < depth; ++i)
    text += "</a>";
  return text;
}

std::string Repeated(const std::string& part, int count) {
  std::string text;
  for (int i = 0; i < count; ++i)
    text += part;
  return text;
}

TEST_F(ClientConfigTest, UnusableFilesAreRefusedWithAReason) {
  // One value as large as the whole limit, so the file around it goes past the limit.
  const std::string big_value(kMaxConfigFileBytes, 'k');
  const std::string at_limit_head = "<conf video_quality=\"7\" pad=\"";
  // The head, the p padding and the three closing characters "/> add up to exactly
  // kMaxConfigFileBytes, which must still be read.
  const std::string at_limit =
      at_limit_head + std::string(kMaxConfigFileBytes - at_limit_head.size() - 3, 'p') + "\"/>";
  struct Case {
    const char* label;
    std::function<void(const std::string& path)> plant;
    const char* problem;  // empty: read
  };
  // In "257 elements side by side" the root and 256 empty elements make 257; the 16- and 17-level
  // cases sit on either side of the depth limit.
  const Case cases[] = {
      {"100 000 levels deep", [](const std::string& p) { WriteFile(p, Nested(100000)); },
       "larger than 65536 bytes"},
      {"8000 levels deep in 56 KiB", [](const std::string& p) { WriteFile(p, Nested(8000)); },
       "elements nested deeper than 16 levels"},
      {"17 levels deep", [](const std::string& p) { WriteFile(p, Nested(17)); },
       "elements nested deeper than 16 levels"},
      {"16 levels deep", [](const std::string& p) { WriteFile(p, Nested(16)); }, ""},
      {"257 elements side by side",
       [](const std::string& p) { WriteFile(p, "<conf>" + Repeated("<a/>", 256) + "</conf>"); },
       "more than 256 elements"},
      {"depth hidden from the scan in declarations",
       [](const std::string& p) {
         // 300 repetitions each open one more <a>, whose matching closing tag appears only inside
         // a processing instruction, giving 301 elements and the element count as the reason.
         WriteFile(p, "<a>" + Repeated(R"(<?xml version="></a>"?><a>)", 300));
       },
       "more than 256 elements"},
      {"one byte over the size",
       [&](const std::string& p) { WriteFile(p, "<conf v=\"" + big_value + "\"/>"); },
       "larger than 65536 bytes"},
      {"exactly the size", [&](const std::string& p) { WriteFile(p, at_limit); }, ""},
      {"a FIFO", [](const std::string& p) { mkfifo(p.c_str(), 0600); }, "not a regular file"},
      {"a folder", [](const std::string& p) { mkdir(p.c_str(), 0700); }, "not a regular file"},
      {"not closed", [](const std::string& p) { WriteFile(p, "<conf kNIMSDKLogLevel=\"3\""); },
       "not well-formed XML"},
      {"two roots", [](const std::string& p) { WriteFile(p, "<a/><b>"); }, "not well-formed XML"},
      {"empty", [](const std::string& p) { WriteFile(p, ""); }, "not well-formed XML"},
      {"binary",
       [](const std::string& p) {
         // The literal is split so that the letters after \x7f are not read into the hex escape.
         WriteFile(p,
                   "\x7f"
                   "ELF not xml");
       },
       "not well-formed XML"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case is planted under each file name in a fresh folder; both readers run, and the one
    // whose file was not planted finds nothing, so the Lookup and version checks hold either way.
    for (const char* file : {kServerConfFile, kVersionFile}) {
      SCOPED_TRACE(file);
      const std::string folder = MakeTempDir() + "/";
      c.plant(folder + file);
      const ServerConf conf = ServerConf::Read(folder);
      const VersionFile version = VersionFile::Read(folder);
      // Comparing as strings compares the names' text, not the pointers.
      const bool server = file == std::string(kServerConfFile);
      const ConfigFileState state = server ? conf.state : version.state;
      const std::string& problem = server ? conf.problem : version.problem;
      // An empty expected problem means the file must be read.
      if (*c.problem == '\0') {
        EXPECT_EQ(state, ConfigFileState::kRead) << problem;
      } else {
        EXPECT_EQ(state, ConfigFileState::kRefused);
        EXPECT_THAT(problem, ::testing::HasSubstr(c.problem));
        std::string value;
        EXPECT_FALSE(conf.Lookup(kConfVideoQuality, &value));
        EXPECT_EQ(version.version, 0);
      }
      // Each round's folder is removed so the 28 rounds, 14 cases times two files, leave no
      // folders behind.
      RemoveTree(folder);
    }
  }
}

// Only settings the library uses must be UTF-8: a bad byte in one of them refuses the whole file,
// naming that setting, while a Latin-1 byte in "note" leaves the file read.
TEST_F(ClientConfigTest, SettingsThatAreNotUtf8AreRefused) {
  const struct {
    const char* label;
    std::string file;
    const char* problem;  // empty: read
  } cases[] = {
      {"a key in Latin-1", "<conf db_encrypt_key=\"Qvrm\xE9z\"/>", "db_encrypt_key is not UTF-8"},
      {"a surrogate by reference",
       "\xEF\xBB\xBF<conf app_key=\"&#xD800;5c1e0d2a9b7f4e3186a0c4d2b9e7f15\"/>",
       "app_key is not UTF-8"},
      {"a number setting", "<conf video_quality=\"2\xFF\"/>", "video_quality is not UTF-8"},
      {"a setting the library does not use", "<conf note=\"caf\xE9\" video_quality=\"2\"/>", ""},
      {"UTF-8 keys", "<conf db_encrypt_key=\"Qvrm\xC3\xA9z\"/>", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    WriteFile(dir_ + "/" + kServerConfFile, c.file);
    const ServerConf conf = ServerConf::Read(dir_ + "/");
    if (*c.problem == '\0') {
      EXPECT_EQ(conf.state, ConfigFileState::kRead) << conf.problem;
    } else {
      EXPECT_EQ(conf.state, ConfigFileState::kRefused);
      EXPECT_EQ(conf.problem, c.problem);
      std::string value;
      // A refused file gives no setting at all, not only the bad one.
      EXPECT_FALSE(conf.Lookup(kConfDbEncryptKey, &value));
    }
  }
}

// Values are read as UTF-8 whatever the file declares: a character reference gives its character
// (not a byte cut from it), and raw UTF-8 stays UTF-8 under another declaration.
TEST_F(ClientConfigTest, ValuesAreUtf8WhateverTheFileDeclares) {
  const struct {
    const char* file;
    const char* value;
  } cases[] = {
      {"<conf db_encrypt_key=\"Qv&#x4E2D;tz\"/>", "Qv\xE4\xB8\xADtz"},
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><conf db_encrypt_key=\"Qv&#xE9;tz\"/>",
       "Qv\xC3\xA9tz"},
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><conf db_encrypt_key=\"&#20013;&#x1F600;\"/>",
       "\xE4\xB8\xAD\xF0\x9F\x98\x80"},
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><conf db_encrypt_key=\"Qv\xC3\xA9tz\"/>",
       "Qv\xC3\xA9tz"},
      {"\xEF\xBB\xBF<conf db_encrypt_key=\"Qv&#x4E2D;\"/>", "Qv\xE4\xB8\xAD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    WriteFile(dir_ + "/" + kServerConfFile, c.file);
    // Each round rewrites the file, and the next GetConfigValue sees the new value.
    EXPECT_EQ(GetConfigValue(kConfDbEncryptKey), c.value);
  }
}

// The next search starts one past the last match, so overlaps count: Count("aaa", "aa") is 2.
size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

// Through the exports: every chat request (a start and an acceptance) carries the settings as
// server_conf.txt holds them at that moment, and a file that cannot be used is a missing one,
// with the reason in the log; lm_init succeeds whatever the file holds.
TEST_F(ClientConfigTest, EveryChatRequestReadsTheSettingsAsTheyAreThen) {
  InitSdk();
  LoginOk("carol");  // the log's place
  const std::string path = dir_ + "/" + kServerConfFile;
  const std::string conf_head = "<conf video_quality=\"4\" pad=\"";
  struct Case {
    const char* label;
    std::function<void()> plant;  // server_conf.txt as the client leaves it; it is removed first
    int32_t video_quality;
    int32_t record;
    int32_t video_record;
    const char* logged;  // the reason the log gives, "" for none
  };
  const Case cases[] = {
      {"as written",
       [&] { WriteServerConf(R"(video_quality="3" audio_record="1" video_record="2")"); }, 3, 1, 2,
       ""},
      {"edited before the next request",
       [&] { WriteServerConf(R"(video_quality="5" audio_record="0" video_record="1")"); }, 5, 0, 1,
       ""},
      {"removed", [] {}, 0, 0, 0, ""},
      {"one byte over the size",
       [&] { WriteFile(path, conf_head + std::string(kMaxConfigFileBytes, 'p') + "\"/>"); }, 0, 0,
       0, "larger than 65536 bytes"},
      {"nested too deep",
       [&] { WriteFile(path, "<conf video_quality=\"4\">" + Nested(16) + "</conf>"); }, 0, 0, 0,
       "elements nested deeper than 16 levels"},
      {"not well-formed", [&] { WriteFile(path, "<conf video_quality=\"4\""); }, 0, 0, 0,
       "not well-formed XML: markup not closed"},
      {"a used setting that is not UTF-8",
       [&] { WriteServerConf("video_quality=\"4\" audio_record=\"1\xFF\""); }, 0, 0, 0,
       "audio_record is not UTF-8"},
      {"a FIFO", [&] { mkfifo(path.c_str(), 0600); }, 0, 0, 0, "not a regular file"},
      {"written again", [&] { WriteServerConf(R"(note="mended" video_quality="6")"); }, 6, 0, 0,
       ""},
  };
  int64_t channel = 100;
  size_t logged_before = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Removing first lets the FIFO case create its FIFO and the "removed" case leave no file at
    // all.
    RemoveTree(path);
    c.plant();
    lm_uninit();
    ASSERT_EQ(lm_init(), LM_INIT_OK);
    // Clearing the recorded calls lets FindCall find this round's two requests, not earlier ones.
    nim_standin_clear_calls();
    EXPECT_TRUE(lm_vchat_start("bob"));
    // A new channel id each round, 101 for the first.
    nim_standin_fire_vchat_event(2, ++channel, 200, "{}");  // an invitation, accepted
    Settle();
    const std::vector<std::string> calls = SdkCalls();
    // The start and the acceptance are checked alike: both must carry the same three settings.
    for (const char* request : {"nim_vchat_start(", "nim_vchat_callee_ack("}) {
      const int at = FindCall(calls, request);
      ASSERT_GE(at, 0) << request;
      const Json::Value json = JsonOfCall(calls[static_cast<size_t>(at)]);
      EXPECT_EQ(json["video_quality"], Json::Value(c.video_quality)) << request;
      EXPECT_EQ(json["record"], Json::Value(c.record)) << request;
      EXPECT_EQ(json["video_record"], Json::Value(c.video_record)) << request;
    }
    // Six lookups, one line: a reason is logged once, not at every lookup.
    const std::string log = ReadLog("carol");
    const size_t refusals = Count(log, "] server_conf.txt refused, defaults used: ");
    // The count of refusal lines rises by exactly one in each round that expects a reason and
    // stays put in the others.
    EXPECT_EQ(refusals, logged_before + (*c.logged != '\0' ? 1 : 0)) << log;
    if (*c.logged != '\0') {
      EXPECT_THAT(log,
                  ::testing::HasSubstr(std::string("] server_conf.txt refused, defaults used: ") +
                                       c.logged + "\r\n"));
    }
    logged_before = refusals;
  }
}

// Through the exports: every login logs app_ver.dll's version as the file is at that moment, read
// leniently; the log level, on the other hand, is read once.
TEST_F(ClientConfigTest, EveryLoginLogsTheVersionAsTheFileIsThen) {
  InitSdk();
  WriteServerConf(R"(kNIMSDKLogLevel="1")");  // would silence the log, were it read again
  const std::string path = dir_ + "/" + kVersionFile;
  const struct {
    const char* file;  // null: no file
    const char* version;
    const char* logged;  // the reason the log gives, "" for none
  } cases[] = {
      {R"(<app><ver version="5" version_flag="beta"/></app>)", "5", ""},
      {R"(<app><ver version=" +7x"/></app>)", "7", ""},
      {R"(<app><ver version="99999999999"/></app>)", "2147483647", ""},
      {R"(<app><ver version="-99999999999"/></app>)", "-2147483648", ""},
      {R"(<app><ver version="none"/></app>)", "0", ""},
      {nullptr, "0", ""},
      {R"(<app><ver version="8"/>)", "0", "not well-formed XML"},
      {R"(<app><ver version="9"/></app>)", "9", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file != nullptr ? c.file : "no file");
    // The file is removed first so the null case runs with no file.
    RemoveTree(path);
    if (c.file != nullptr)
      WriteFile(path, c.file);
    lm_login("dave", "token");
    Settle();
    const std::string log = ReadLog("dave");
    // The last App Version line is the one this round's login wrote, since the log also holds
    // those of every earlier login.
    const size_t last = log.rfind("] App Version ");
    ASSERT_NE(last, std::string::npos) << log;
    // The line must end right after the number, so "5" does not also match "50".
    EXPECT_EQ(log.substr(last, log.find("\r\n", last) - last),
              std::string("] App Version ") + c.version);
    // Only the unclosed file is refused, and its version is then logged as 0.
    if (*c.logged != '\0') {
      EXPECT_THAT(log, ::testing::HasSubstr(std::string("] app_ver.dll refused, defaults used: ") +
                                            c.logged));
    }
  }
}

}  // namespace
}  // namespace test
}  // namespace nim_zq
