// Copyright the Velmora authors.
// SDK calls whose function the SDK library lacks: the message, the skipped call and the cached
// empty address. Runs from build/staging/nim_partial/, beside the stand-in variant that lacks
// nim_vchat_init and nim_vchat_set_audio_mute, and without libnim_tools_http.so.

#include "include/nim_zq.h"
#include "standins/nim/nim_standin.h"
#include "voicechat/sdk_instance.h"
#include "voicechat/tests/voicechat_test_support.h"

namespace nim_zq {
namespace test {
namespace {

using PartialSdkTest = VoiceChatTest;

size_t CountOf(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

TEST_F(PartialSdkTest, MissingFunctionIsReportedAgainFromTheCache) {
  const std::string message = "function [ nim_vchat_init ] not found \n";
  testing::internal::CaptureStdout();
  const int32_t first = lm_init();
  const std::string first_output = testing::internal::GetCapturedStdout();
  EXPECT_EQ(first_output, message);
  // A skipped chat init counts as a failed one.
  EXPECT_EQ(first, LM_INIT_VCHAT_FAILED);

  std::shared_ptr<nim::SDKInstance> sdk = nim::CurrentSdk();
  ASSERT_NE(sdk, nullptr);
  EXPECT_TRUE(sdk->IsCached("nim_vchat_init"));
  const size_t lookups = sdk->library_lookups();

  testing::internal::CaptureStdout();
  EXPECT_EQ(lm_init(), LM_INIT_VCHAT_FAILED);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), message);
  // Printed again without asking the library: every name came from the cache.
  EXPECT_EQ(sdk->library_lookups(), lookups);
  EXPECT_EQ(nim::CurrentSdk(), sdk);
}

TEST_F(PartialSdkTest, MissingFunctionSkipsTheCallAndTheOperationGoesOn) {
  lm_init();
  testing::internal::CaptureStdout();
  lm_set_audio_mute(true);
  lm_set_audio_mute(false);
  lm_set_audio_volume(50, true);  // present: no message
  const std::string output = testing::internal::GetCapturedStdout();
  EXPECT_EQ(CountOf(output, "function [ nim_vchat_set_audio_mute ] not found \n"), 2u);
  EXPECT_EQ(CountOf(output, "not found"), 2u);
  EXPECT_EQ(FindCall(SdkCalls(), "nim_vchat_set_audio_volumn(127, true)"),
            static_cast<int>(SdkCalls().size()) - 1);
}

}  // namespace
}  // namespace test
}  // namespace nim_zq
