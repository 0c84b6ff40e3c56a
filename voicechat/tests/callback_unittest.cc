// Copyright the Velmora authors.
// The client callback holder: set before lm_init, switched off by an empty record.

#include "include/nim_zq.h"
#include "standins/nim/nim_standin.h"
#include "voicechat/tests/voicechat_test_support.h"

namespace nim_zq {
namespace test {
namespace {

using ::testing::ElementsAre;

using CallbackTest = VoiceChatTest;

TEST_F(CallbackTest, CallbackSetBeforeInitAndEmptyCallbackStopsReports) {
  // The fixture set the callback before lm_init.
  InitSdk();
  nim_standin_fire_vchat_event(1, 9, 200, "");
  Settle();
  EXPECT_THAT(ReportPairs(), ElementsAre(std::make_pair(4, 400)));

  const lm_cb_record none{nullptr};
  lm_cb_set(&none);
  lm_cb_set(nullptr);  // no record: nothing changes
  nim_standin_fire_vchat_event(1, 9, 200, "");
  Settle();
  lm_uninit();
  EXPECT_EQ(ReportPairs().size(), 1u);
}

}  // namespace
}  // namespace test
}  // namespace nim_zq
