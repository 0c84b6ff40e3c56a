// Copyright the Velmora authors.
// lm_init and lm_uninit against the SDK stand-in: the order of the SDK calls, the failures, the
// configuration handed to the SDK, and binding afresh after lm_uninit.

#include <json/json.h>

#include "include/nim_zq.h"
#include "standins/nim/nim_standin.h"
#include "voicechat/client_config.h"
#include "voicechat/library_log.h"
#include "voicechat/nim_zq_init.h"
#include "voicechat/sdk_instance.h"
#include "voicechat/tests/voicechat_test_support.h"

namespace nim_zq {
namespace test {
namespace {

using ::testing::ElementsAre;

using InitTest = VoiceChatTest;

TEST_F(InitTest, InitCallsTheSdkInOrder) {
  // Read first so only this lm_init's increment is checked, whatever earlier tests in the process
  // did.
  const int32_t http_inits = nim_http_standin_init_count();
  ASSERT_EQ(lm_init(), LM_INIT_OK);
  const std::vector<std::string> calls = SdkCalls();
  ASSERT_EQ(calls.size(), 7u);
  // rfind with position 0 is a starts-with test; the configuration JSON that follows the opening
  // brace is checked below.
  EXPECT_EQ(calls[0].rfind(R"(nim_client_init("TolvaneClient", "", "{)", 0), 0u) << calls[0];
  EXPECT_EQ(calls[1], "nim_tool_get_local_appdata_dir()");
  // The text returned by nim_tool_get_local_appdata_dir is freed right after it is read, which is
  // why nim_standin_unreleased_texts is zero at the end.
  EXPECT_EQ(calls[2], "nim_global_free_buf(text)");
  EXPECT_EQ(calls[3], R"(nim_client_reg_auto_relogin_cb("", cb))");
  EXPECT_EQ(calls[4], R"(nim_client_reg_disconnect_cb("", cb))");
  EXPECT_EQ(calls[5], R"(nim_vchat_init(""))");
  EXPECT_EQ(calls[6], "nim_vchat_set_cb_func(cb)");
  EXPECT_EQ(nim_http_standin_init_count(), http_inits + 1);
  EXPECT_EQ(nim_standin_unreleased_texts(), 0);

  // The configuration: compact JSON, one object global_config.
  EXPECT_EQ(calls[0].find(' ', calls[0].find('{')), std::string::npos) << "not compact";
  const Json::Value config = JsonOfCall(calls[0]);
  ASSERT_TRUE(config.isObject());
  EXPECT_EQ(config.getMemberNames(), std::vector<std::string>{"global_config"});
  const Json::Value& global = config["global_config"];
  EXPECT_EQ(global.size(), 5u);
  // Only the built-in key's length is pinned here; its value is compared with DbEncryptKey in the
  // next test.
  EXPECT_EQ(global["db_encrypt_key"].asString().size(), 6u);
  EXPECT_EQ(global["preload_attach"], Json::Value(true));
  EXPECT_EQ(global["preload_image_quality"], Json::Value(-1));
  EXPECT_EQ(global["preload_image_resize"], Json::Value(""));
  EXPECT_EQ(global["sdk_log_level"], Json::Value(5));
}

// Each failing SDK function makes lm_init return its own code and stop there: the failing call is
// the last one recorded and the callback registration is never reached.
TEST_F(InitTest, InitFailuresStopWhereTheyHappen) {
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
    // Unbinding and resetting before each case keeps the first case's failure and recorded calls
    // out of the second.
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

TEST_F(InitTest, DatabaseKeyIsASettingWithABuiltInDefault) {
  ASSERT_EQ(lm_init(), LM_INIT_OK);
  const std::string default_key =
      JsonOfCall(SdkCalls()[0])["global_config"]["db_encrypt_key"].asString();
  EXPECT_EQ(default_key, DbEncryptKey());
  // Without clearing, SdkCalls()[0] would still be the first nim_client_init and the override
  // would go unseen.
  lm_uninit();
  nim_standin_clear_calls();

  WriteServerConf(R"(db_encrypt_key="Abcxyz")");
  ASSERT_EQ(lm_init(), LM_INIT_OK);
  EXPECT_EQ(JsonOfCall(SdkCalls()[0])["global_config"]["db_encrypt_key"].asString(), "Abcxyz");
}

// A configuration file that cannot be used is a missing one: lm_init goes on with the built-in
// settings, and the reason waits for the log's first place.
TEST_F(InitTest, RefusedConfigurationIsReadAsMissingAndLogged) {
  // 100000 openings of 3 bytes and 100000 closings of 4 bytes make 700000 bytes, well past the
  // size the expected message names.
  std::string deep;
  for (int i = 0; i < 100000; ++i)
    deep += "<a>";
  for (int i = 0; i < 100000; ++i)
    deep += "</a>";
  WriteFile(dir_ + "/server_conf.txt", deep);
  ASSERT_EQ(lm_init(), LM_INIT_OK);
  const std::string built_in_key =
      JsonOfCall(SdkCalls()[0])["global_config"]["db_encrypt_key"].asString();
  EXPECT_EQ(built_in_key.size(), 6u);
  const std::string log = dir_ + "/log.txt";
  // The path is set only after lm_init, so the refusal found during lm_init must have been kept
  // and is written out once the log has somewhere to go.
  LibraryLog::GetInstance().SetPath(log);
  EXPECT_THAT(ReadFile(log), ::testing::HasSubstr("] server_conf.txt refused, defaults used: "
                                                  "larger than 65536 bytes\r\n"));

  // A key that is not UTF-8 never reaches the SDK: the built-in one goes instead.
  lm_uninit();
  nim_standin_clear_calls();
  // A 0xFF byte never occurs in UTF-8, so this key fails the check.
  WriteServerConf("db_encrypt_key=\"Qv\xFFmtz\"");
  ASSERT_EQ(lm_init(), LM_INIT_OK);
  // The fallback is the same built-in key the oversized file produced.
  EXPECT_EQ(JsonOfCall(SdkCalls()[0])["global_config"]["db_encrypt_key"].asString(), built_in_key);
  EXPECT_THAT(ReadFile(log), ::testing::HasSubstr("] server_conf.txt refused, defaults used: "
                                                  "db_encrypt_key is not UTF-8\r\n"));
}

TEST_F(InitTest, RefusedVersionFileIsLoggedAtLoginAndInitGoesOn) {
  // The app element is never closed, so the file is not well-formed XML.
  WriteFile(dir_ + "/app_ver.dll", "<app><ver version=\"7\"/>");
  ASSERT_EQ(lm_init(), LM_INIT_OK);
  LoginOk("vera");
  const std::string log = ReadLog("vera");
  // Both lines appear in the user's log at login; the refusal must come before the version line,
  // which reads 0 from the defaults.
  const size_t refused = log.find("] app_ver.dll refused, defaults used: not well-formed XML");
  const size_t version = log.find("] App Version 0\r\n");
  ASSERT_NE(refused, std::string::npos) << log;
  ASSERT_NE(version, std::string::npos) << log;
  EXPECT_LT(refused, version);
}

TEST_F(InitTest, UninitReportsBeforeTheSdkIsCleanedUp) {
  InitSdk();
  lm_uninit();
  const std::vector<std::string> calls = SdkCalls();
  ASSERT_THAT(ReportPairs(), ElementsAre(std::make_pair(1, 102)));
  const int cleanup = FindCall(calls, R"(nim_client_cleanup(""))");
  ASSERT_GE(cleanup, 0);
  // calls_before is the number of SDK calls recorded when the report arrived; equal to the cleanup
  // call's index, it places the report just before nim_client_cleanup.
  EXPECT_EQ(Reports()[0].calls_before, cleanup);
  EXPECT_EQ(nim::CurrentSdk(), nullptr);
}

TEST_F(InitTest, ReinitAfterUninitBindsAfreshAndCallbacksFlowAgain) {
  InitSdk();
  std::shared_ptr<nim::SDKInstance> first = nim::CurrentSdk();
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->IsCached("nim_vchat_init"));
  // Dropped so the test holds no reference to the first instance across lm_uninit.
  first.reset();

  lm_uninit();
  EXPECT_EQ(nim::CurrentSdk(), nullptr);
  // The SDK dropped its handlers at cleanup: events now reach nobody.
  nim_standin_fire_vchat_event(11, 5, 0, "");
  Settle();
  EXPECT_THAT(ReportPairs(), ElementsAre(std::make_pair(1, 102)));

  ClearReports();
  ASSERT_EQ(lm_init(), LM_INIT_OK);
  std::shared_ptr<nim::SDKInstance> second = nim::CurrentSdk();
  ASSERT_NE(second, nullptr);
  // Every name was asked of the library again.
  EXPECT_EQ(second->library_lookups(), 7u);
  nim_standin_fire_vchat_event(11, 5, 0, "");
  Settle();
  // The new registration delivers the same event as (4, 404).
  EXPECT_THAT(ReportPairs(), ElementsAre(std::make_pair(4, 404)));
}
}  // namespace
}  // namespace test
}  // namespace nim_zq
