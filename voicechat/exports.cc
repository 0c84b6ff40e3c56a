// Copyright the Velmora authors.
// The lm_ exports: argument checks and translation only; no exception leaves this file.

#include "include/nim_zq.h"

#include <string>

#include "base/export_guard.h"
#include "voicechat/callback.h"
#include "voicechat/login_manager.h"
#include "voicechat/nim_zq_init.h"
#include "voicechat/vchat_manager.h"

using nim_zq::LoginManager;
using nim_zq::VChatManager;

extern "C" {

int32_t lm_init(void) {
  return base::Guarded<int32_t>(LM_INIT_CLIENT_FAILED, [&] { return nim_zq::Init(); });
}

void lm_uninit(void) {
  base::GuardedVoid([&] { nim_zq::Uninit(); });
}

void lm_cb_set(const lm_cb_record* record) {
  if (record != nullptr)
    nim_zq::callback::GetInstance().set(record->func);
}

void lm_login(const char* account, const char* token) {
  base::GuardedVoid([&] {
    LoginManager::GetInstance().Login(account != nullptr ? account : "",
                                      token != nullptr ? token : "");
  });
}

void lm_logout(void) {
  base::GuardedVoid([&] { LoginManager::GetInstance().DoLogout(true, nim_zq::kLogoutTypeClient); });
}

int32_t lm_get_audio_in_nums(void) {
  return base::Guarded<int32_t>(
      0, [&] { return VChatManager::GetInstance().EnumerateCaptureDevices(); });
}

bool lm_get_audio_in_device(uint32_t index, char* path, char* name) {
  return base::Guarded<bool>(
      false, [&] { return VChatManager::GetInstance().GetCaptureDevice(index, path, name); });
}

void lm_set_audio_in_device(uint32_t index) {
  base::GuardedVoid([&] { VChatManager::GetInstance().SelectCaptureDevice(index); });
}

int32_t lm_get_audio_out_nums(void) {
  return base::Guarded<int32_t>(
      0, [&] { return VChatManager::GetInstance().EnumeratePlaybackDevices(); });
}

bool lm_get_audio_out_device(uint32_t index, char* path, char* name) {
  return base::Guarded<bool>(
      false, [&] { return VChatManager::GetInstance().GetPlaybackDevice(index, path, name); });
}

void lm_set_audio_out_device(uint32_t index) {
  base::GuardedVoid([&] { VChatManager::GetInstance().SelectPlaybackDevice(index); });
}

void lm_set_audio_volume(int32_t percent, bool capture) {
  base::GuardedVoid([&] { VChatManager::GetInstance().SetVolume(percent, capture); });
}

int32_t lm_get_audio_volume(bool capture) {
  return base::Guarded<int32_t>(0, [&] { return VChatManager::GetInstance().GetVolume(capture); });
}

void lm_set_audio_mute(bool mute) {
  base::GuardedVoid([&] { VChatManager::GetInstance().SetMute(mute); });
}

bool lm_vchat_start(const char* account) {
  if (account == nullptr)
    return false;
  // On an exception the answer is still true: the outcome arrives as chat events in any case.
  return base::Guarded<bool>(true, [&] { return VChatManager::GetInstance().StartChat(account); });
}

void lm_vchat_end(void) {
  base::GuardedVoid([&] { VChatManager::GetInstance().EndChat(); });
}

}  // extern "C"
