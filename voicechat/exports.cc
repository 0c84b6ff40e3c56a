// Copyright the Velmora authors.
// The lm_ exports: argument checks and translation only; no exception leaves this file.

#include "include/nim_zq.h"

#include <string>
#include <utility>

#include "base/export_guard.h"
#include "voicechat/callback.h"
#include "voicechat/crash_report.h"
#include "voicechat/login_manager.h"
#include "voicechat/nim_zq_init.h"
#include "voicechat/sdk_instance.h"
#include "voicechat/vchat_manager.h"

using nim_zq::LoginManager;
using nim_zq::VChatManager;

namespace {

// Every export runs its body through here: on a thread that has an alternate signal stack for the
// crash report writer (a client thread may overflow its stack inside the library), and behind the
// exception fence.
template <typename R, typename F>
R Export(R failure, F&& body) noexcept {
  nim_zq::EnsureCrashReportStack();
  return base::Guarded<R>(failure, std::forward<F>(body));
}

template <typename F>
void ExportVoid(F&& body) noexcept {
  nim_zq::EnsureCrashReportStack();
  base::GuardedVoid(std::forward<F>(body));
}

// The same for an export that calls the SDK: the whole call uses one binding, the one current when
// it starts, and lm_uninit waits for it before cleaning that binding up (sdk_instance.h).
template <typename R, typename F>
R ExportUsingSdk(R failure, F&& body) noexcept {
  return Export<R>(failure, [&] {
    const nim::SdkCall call;
    return body();
  });
}

template <typename F>
void ExportVoidUsingSdk(F&& body) noexcept {
  ExportVoid([&] {
    const nim::SdkCall call;
    body();
  });
}

}  // namespace

extern "C" {

int32_t lm_init(void) {
  return Export<int32_t>(LM_INIT_CLIENT_FAILED, [&] { return nim_zq::Init(); });
}

void lm_uninit(void) {
  ExportVoid([&] { nim_zq::Uninit(); });
}

void lm_cb_set(const lm_cb_record* record) {
  if (record != nullptr)
    nim_zq::callback::GetInstance().set(record->func);
}

void lm_login(const char* account, const char* token) {
  ExportVoidUsingSdk([&] {
    LoginManager::GetInstance().Login(account != nullptr ? account : "",
                                      token != nullptr ? token : "");
  });
}

void lm_logout(void) {
  ExportVoid([&] { LoginManager::GetInstance().DoLogout(true, nim_zq::kLogoutTypeClient); });
}

int32_t lm_get_audio_in_nums(void) {
  return ExportUsingSdk<int32_t>(
      0, [&] { return VChatManager::GetInstance().EnumerateCaptureDevices(); });
}

bool lm_get_audio_in_device(uint32_t index, char* path, char* name) {
  return Export<bool>(
      false, [&] { return VChatManager::GetInstance().GetCaptureDevice(index, path, name); });
}

void lm_set_audio_in_device(uint32_t index) {
  ExportVoid([&] { VChatManager::GetInstance().SelectCaptureDevice(index); });
}

int32_t lm_get_audio_out_nums(void) {
  return ExportUsingSdk<int32_t>(
      0, [&] { return VChatManager::GetInstance().EnumeratePlaybackDevices(); });
}

bool lm_get_audio_out_device(uint32_t index, char* path, char* name) {
  return Export<bool>(
      false, [&] { return VChatManager::GetInstance().GetPlaybackDevice(index, path, name); });
}

void lm_set_audio_out_device(uint32_t index) {
  ExportVoid([&] { VChatManager::GetInstance().SelectPlaybackDevice(index); });
}

void lm_set_audio_volume(int32_t percent, bool capture) {
  ExportVoidUsingSdk([&] { VChatManager::GetInstance().SetVolume(percent, capture); });
}

int32_t lm_get_audio_volume(bool capture) {
  return ExportUsingSdk<int32_t>(0, [&] { return VChatManager::GetInstance().GetVolume(capture); });
}

void lm_set_audio_mute(bool mute) {
  ExportVoidUsingSdk([&] { VChatManager::GetInstance().SetMute(mute); });
}

bool lm_vchat_start(const char* account) {
  if (account == nullptr)
    return false;
  // On an exception the answer is still true: the outcome arrives as chat events in any case.
  return ExportUsingSdk<bool>(true, [&] { return VChatManager::GetInstance().StartChat(account); });
}

void lm_vchat_end(void) {
  ExportVoidUsingSdk([&] { VChatManager::GetInstance().EndChat(); });
}

}  // extern "C"
