// Copyright the Velmora authors.
// The two XML files of the library folder and the lenient integer reading of their values.

#include <sys/stat.h>

#include <climits>
#include <functional>
#include <string>

#include "voicechat/client_config.h"
#include "voicechat/tests/voicechat_test_support.h"

namespace nim_zq {
namespace test {
namespace {

using ClientConfigTest = VoiceChatTest;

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
  EXPECT_EQ(LenientToInt(nullptr), 0);
}

TEST_F(ClientConfigTest, SettingsComeFromTheXmlFilesWithDefaults) {
  // No files: defaults.
  EXPECT_EQ(ReadLogLevel(), 2);
  EXPECT_EQ(ReadAppVersion(), 0);
  EXPECT_EQ(GetConfigInt(kConfVideoQuality), 0);
  EXPECT_EQ(CurrentConfig()->server_conf_state(), ConfigFileState::kMissing);

  // Each file written is read by the next reload, as lm_init does.
  WriteServerConf(R"(kNIMSDKLogLevel="  +3abc" video_quality="2" audio_record="x")");
  ReloadConfig();
  EXPECT_EQ(ReadLogLevel(), 3);
  EXPECT_EQ(GetConfigInt(kConfVideoQuality), 2);
  EXPECT_EQ(GetConfigInt(kConfAudioRecord), 0);
  WriteServerConf(R"(kNIMSDKLogLevel="12345678901234")");
  ReloadConfig();
  EXPECT_EQ(ReadLogLevel(), INT_MAX);
  WriteServerConf(R"(kNIMSDKLogLevel="none")");
  ReloadConfig();
  EXPECT_EQ(ReadLogLevel(), 0);
  WriteServerConf(R"(other="1" quoted="a>b/" kNIMSDKLogLevel="1")");
  ReloadConfig();
  EXPECT_EQ(ReadLogLevel(), 1);
  WriteServerConf("\r\n<!-- <a><a><a> --><![CDATA[<b><b>]]>" + std::string(100, ' '));
  ReloadConfig();
  EXPECT_EQ(ReadLogLevel(), 2);

  WriteFile(dir_ + "/app_ver.dll",
            R"(<app><ver version=" 42x" version_flag="beta"/><ver version="9"/></app>)");
  ReloadConfig();
  EXPECT_EQ(ReadAppVersion(), 42);
  WriteFile(dir_ + "/app_ver.dll", R"(<app><ver version_flag="beta"/></app>)");
  ReloadConfig();
  EXPECT_EQ(ReadAppVersion(), 0);
  EXPECT_EQ(CurrentConfig()->version_file_state(), ConfigFileState::kRead);
}

TEST_F(ClientConfigTest, FilesAreReadOncePerReload) {
  WriteServerConf(R"(video_quality="5")");
  WriteFile(dir_ + "/app_ver.dll", R"(<app><ver version="3"/></app>)");
  ReloadConfig();
  WriteServerConf(R"(video_quality="6")");
  WriteFile(dir_ + "/app_ver.dll", R"(<app><ver version="4"/></app>)");
  EXPECT_EQ(GetConfigInt(kConfVideoQuality), 5);
  EXPECT_EQ(ReadAppVersion(), 3);
  ReloadConfig();
  EXPECT_EQ(GetConfigInt(kConfVideoQuality), 6);
  EXPECT_EQ(ReadAppVersion(), 4);
}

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
  const std::string big_value(kMaxConfigFileBytes, 'k');
  const std::string at_limit_head = "<conf video_quality=\"7\" pad=\"";
  const std::string at_limit =
      at_limit_head + std::string(kMaxConfigFileBytes - at_limit_head.size() - 3, 'p') + "\"/>";
  struct Case {
    const char* label;
    std::function<void(const std::string& path)> plant;
    const char* problem;  // empty: read
  };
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
         WriteFile(p,
                   "\x7f"
                   "ELF not xml");
       },
       "not well-formed XML"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    for (const char* file : {kServerConfFile, kVersionFile}) {
      SCOPED_TRACE(file);
      const std::string folder = MakeTempDir() + "/";
      c.plant(folder + file);
      const ClientConfig config = ClientConfig::Read(folder);
      const bool server = file == std::string(kServerConfFile);
      const ConfigFileState state =
          server ? config.server_conf_state() : config.version_file_state();
      const std::string& problem =
          server ? config.server_conf_problem() : config.version_file_problem();
      if (*c.problem == '\0') {
        EXPECT_EQ(state, ConfigFileState::kRead) << problem;
      } else {
        EXPECT_EQ(state, ConfigFileState::kRefused);
        EXPECT_THAT(problem, ::testing::HasSubstr(c.problem));
        std::string value;
        EXPECT_FALSE(config.Lookup(kConfVideoQuality, &value));
        EXPECT_EQ(config.app_version(), 0);
      }
      RemoveTree(folder);
    }
  }
}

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
    const ClientConfig config = ClientConfig::Read(dir_ + "/");
    if (*c.problem == '\0') {
      EXPECT_EQ(config.server_conf_state(), ConfigFileState::kRead) << config.server_conf_problem();
    } else {
      EXPECT_EQ(config.server_conf_state(), ConfigFileState::kRefused);
      EXPECT_EQ(config.server_conf_problem(), c.problem);
      std::string value;
      EXPECT_FALSE(config.Lookup(kConfDbEncryptKey, &value));
    }
  }
}

}  // namespace
}  // namespace test
}  // namespace nim_zq
