// Copyright the Velmora authors.
// The two XML files of the library folder and the lenient integer reading of their values.

#include <climits>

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

  WriteFile(dir_ + "/app_ver.dll",
            R"(<app><ver version=" 42x" version_flag="beta"/><ver version="9"/></app>)");
  EXPECT_EQ(ReadAppVersion(), 42);
  WriteFile(dir_ + "/app_ver.dll", R"(<app><ver version_flag="beta"/></app>)");
  EXPECT_EQ(ReadAppVersion(), 0);
  WriteFile(dir_ + "/app_ver.dll",
            "\x7f"
            "ELF not xml");
  EXPECT_EQ(ReadAppVersion(), 0);
}

}  // namespace
}  // namespace test
}  // namespace nim_zq
