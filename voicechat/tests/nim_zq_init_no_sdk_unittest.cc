// Copyright the Velmora authors.
// lm_init without any SDK library, and every export after it. Runs from build/staging/nim_absent/,
// where no SDK library can be found.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "include/nim_zq.h"
#include "voicechat/sdk_instance.h"

namespace {

// Every (kind, code) pair the library passes to the callback, in arrival order; none may arrive
// before lm_uninit.
std::vector<std::pair<int32_t, int32_t>> g_reports;
void Record(int32_t kind, int32_t code) {
  g_reports.emplace_back(kind, code);
}

TEST(NoSdkTest, InitFailsQuietlyAndEveryExportStaysHarmless) {
  const lm_cb_record record{&Record};
  lm_cb_set(&record);
  // Captured so the test can require that no export printed anything to stdout while no SDK was
  // bound.
  testing::internal::CaptureStdout();
  EXPECT_EQ(lm_init(), LM_INIT_CLIENT_FAILED);
  lm_login("someone", "token");
  lm_logout();
  EXPECT_EQ(lm_get_audio_in_nums(), 0);
  EXPECT_EQ(lm_get_audio_out_nums(), 0);
  char path[256] = "";
  char name[256] = "";
  EXPECT_FALSE(lm_get_audio_in_device(0, path, name));
  EXPECT_FALSE(lm_get_audio_out_device(0, path, name));
  lm_set_audio_in_device(0);
  lm_set_audio_out_device(0);
  lm_set_audio_volume(50, true);
  EXPECT_EQ(lm_get_audio_volume(true), 0);
  lm_set_audio_mute(true);
  // Returns true even with no SDK bound.
  EXPECT_TRUE(lm_vchat_start("peer"));
  lm_vchat_end();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(g_reports.empty());

  lm_uninit();
  // lm_uninit still reports (1, 102) after a failed lm_init, and that is the only report.
  EXPECT_EQ(g_reports, (std::vector<std::pair<int32_t, int32_t>>{{1, 102}}));
  EXPECT_EQ(nim::CurrentSdk(), nullptr);
}

}  // namespace
