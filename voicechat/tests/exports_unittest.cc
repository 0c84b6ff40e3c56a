// Copyright the Velmora authors.
// The built libnim_zq.so, loaded the way a client loads it and driven only through its sixteen C
// exports, with the SDK stand-in answering. Also checks that the library's SDK function types
// match the stand-in's declarations.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/paths.h"
#include "include/nim_zq.h"
#include "standins/nim/nim_standin.h"
#include "voicechat/nim_sdk.h"

namespace {

static_assert(std::is_same_v<decltype(&nim_client_init), nim::ClientInitFn>);
static_assert(std::is_same_v<decltype(&nim_client_cleanup), nim::ClientCleanupFn>);
static_assert(std::is_same_v<decltype(&nim_client_login), nim::ClientLoginFn>);
static_assert(std::is_same_v<decltype(&nim_client_reg_auto_relogin_cb), nim::ClientRegCallbackFn>);
static_assert(std::is_same_v<decltype(&nim_client_reg_disconnect_cb), nim::ClientRegCallbackFn>);
static_assert(
    std::is_same_v<decltype(&nim_tool_get_user_appdata_dir), nim::ToolGetUserAppdataDirFn>);
static_assert(
    std::is_same_v<decltype(&nim_tool_get_local_appdata_dir), nim::ToolGetLocalAppdataDirFn>);
static_assert(std::is_same_v<decltype(&nim_global_free_buf), nim::GlobalFreeBufFn>);
static_assert(std::is_same_v<decltype(&nim_vchat_init), nim::VChatInitFn>);
static_assert(std::is_same_v<decltype(&nim_vchat_set_cb_func), nim::VChatSetCbFuncFn>);
static_assert(
    std::is_same_v<decltype(&nim_vchat_enum_device_devpath), nim::VChatEnumDeviceDevpathFn>);
static_assert(std::is_same_v<decltype(&nim_vchat_start_device), nim::VChatStartDeviceFn>);
static_assert(std::is_same_v<decltype(&nim_vchat_end_device), nim::VChatEndDeviceFn>);
static_assert(std::is_same_v<decltype(&nim_vchat_set_audio_volumn), nim::VChatSetAudioVolumnFn>);
static_assert(std::is_same_v<decltype(&nim_vchat_get_audio_volumn), nim::VChatGetAudioVolumnFn>);
static_assert(std::is_same_v<decltype(&nim_vchat_set_audio_mute), nim::VChatSetAudioMuteFn>);
static_assert(std::is_same_v<decltype(&nim_vchat_start), nim::VChatStartFn>);
static_assert(std::is_same_v<decltype(&nim_vchat_callee_ack), nim::VChatCalleeAckFn>);
static_assert(std::is_same_v<decltype(&nim_vchat_control), nim::VChatControlFn>);
static_assert(std::is_same_v<decltype(&nim_vchat_end), nim::VChatEndFn>);
static_assert(std::is_same_v<decltype(&nim_http_init), nim::HttpInitFn>);

// g_mutex guards g_reports, because Record can be called from the SDK's threads while the test
// thread reads the list through Reports.
std::mutex g_mutex;
std::vector<std::pair<int32_t, int32_t>> g_reports;
void Record(int32_t kind, int32_t code) {
  std::lock_guard<std::mutex> hold(g_mutex);
  g_reports.emplace_back(kind, code);
}
// Hands back a copy taken under the lock, so the caller can sort it without racing any later
// report.
std::vector<std::pair<int32_t, int32_t>> Reports() {
  std::lock_guard<std::mutex> hold(g_mutex);
  return g_reports;
}

// Looks up |name| with dlsym and casts the address to F; a missing name gives a null F.
template <typename F>
F Bind(void* library, const char* name) {
  return reinterpret_cast<F>(dlsym(library, name));
}

TEST(ExportsTest, ClientDrivesTheSharedLibraryThroughItsExports) {
  const std::string path = base::JoinPath(base::ProgramFolder(), "libnim_zq.so");
  // RTLD_NOW resolves every undefined symbol at load, so a symbol the library needs but cannot
  // find makes dlopen fail here rather than at a later call.
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  // Each of the sixteen exports must be found by its plain C name.
  for (const char* name :
       {"lm_init", "lm_uninit", "lm_cb_set", "lm_login", "lm_logout", "lm_get_audio_in_nums",
        "lm_get_audio_in_device", "lm_set_audio_in_device", "lm_get_audio_out_nums",
        "lm_get_audio_out_device", "lm_set_audio_out_device", "lm_set_audio_volume",
        "lm_get_audio_volume", "lm_set_audio_mute", "lm_vchat_start", "lm_vchat_end"}) {
    EXPECT_NE(dlsym(library, name), nullptr) << name;
  }
  // Nothing of the library's inside is visible.
  EXPECT_EQ(dlsym(library, "_ZN6nim_zq6ReportEii"), nullptr);

  char temp[] = "/tmp/nimzqabiXXXXXX";
  ASSERT_NE(mkdtemp(temp), nullptr);
  nim_standin_reset();
  nim_standin_set_appdata_root(temp);
  nim_standin_set_devices(0, true, R"([{"path":"mic","name":"Microphone"}])");
  nim_standin_set_devices(1, true, R"([{"path":"out","name":"Speaker"}])");

  // The record is set and then lm_cb_set(nullptr) is called; the expected reports below still
  // reach Record, so a null record leaves the callback as it was.
  const lm_cb_record record{&Record};
  Bind<decltype(&lm_cb_set)>(library, "lm_cb_set")(&record);
  Bind<decltype(&lm_cb_set)>(library, "lm_cb_set")(nullptr);
  ASSERT_EQ(Bind<decltype(&lm_init)>(library, "lm_init")(), LM_INIT_OK);
  Bind<decltype(&lm_login)>(library, "lm_login")("Abi", "token");
  ASSERT_TRUE(nim_standin_wait_idle(10000));
  // A null account and token add nothing to the expected reports.
  Bind<decltype(&lm_login)>(library, "lm_login")(nullptr, nullptr);
  ASSERT_EQ(Bind<decltype(&lm_get_audio_in_nums)>(library, "lm_get_audio_in_nums")(), 1);
  char device_path[256];
  char device_name[256];
  ASSERT_TRUE(Bind<decltype(&lm_get_audio_in_device)>(library, "lm_get_audio_in_device")(
      0, device_path, device_name));
  EXPECT_STREQ(device_name, "Microphone");
  // With null buffers the export returns false.
  EXPECT_FALSE(Bind<decltype(&lm_get_audio_in_device)>(library, "lm_get_audio_in_device")(
      0, nullptr, nullptr));
  Bind<decltype(&lm_set_audio_in_device)>(library, "lm_set_audio_in_device")(0);
  // These two events on channel 3, followed by lm_vchat_end, account for the four middle entries
  // of |expected|.
  nim_standin_fire_vchat_event(2, 3, 200, "{}");
  nim_standin_fire_vchat_event(7, 3, 200, "{}");
  ASSERT_TRUE(nim_standin_wait_idle(10000));
  Bind<decltype(&lm_vchat_end)>(library, "lm_vchat_end")();
  Bind<decltype(&lm_uninit)>(library, "lm_uninit")();

  // In order: the login result, four reports from the chat, then {1, 102} from lm_uninit.
  const std::vector<std::pair<int32_t, int32_t>> expected = {{2, 200}, {4, 402}, {4, 403},
                                                             {3, 300}, {3, 300}, {1, 102}};
  std::vector<std::pair<int32_t, int32_t>> reports = Reports();
  // The two device reports come from the SDK's thread and may overtake the 403 report.
  std::sort(reports.begin() + 2, reports.begin() + 5);
  // Both vectors sort positions 2 to 4, so only those three may arrive in any order; positions 0,
  // 1 and 5 must still match exactly.
  std::vector<std::pair<int32_t, int32_t>> sorted_expected = expected;
  std::sort(sorted_expected.begin() + 2, sorted_expected.begin() + 5);
  EXPECT_EQ(reports, sorted_expected);
  // The account "Abi" gets the folder "abi" under the appdata root.
  EXPECT_TRUE(std::filesystem::exists(std::string(temp) + "/abi/log.txt"));

  // Closed only after lm_uninit has returned.
  dlclose(library);
  std::filesystem::remove_all(temp);
}

}  // namespace
