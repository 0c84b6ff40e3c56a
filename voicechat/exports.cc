// Copyright the Velmora authors.
// The lm_ exports: argument checks and translation only; no exception leaves this file.

#include "include/nim_zq.h"

#include <string>

#include "voicechat/callback.h"
#include "voicechat/login_manager.h"
#include "voicechat/nim_zq_init.h"
#include "voicechat/vchat_manager.h"

using nim_zq::LoginManager;
using nim_zq::VChatManager;

extern "C" {

int32_t lm_init(void) {
  try {
    return nim_zq::Init();
  } catch (...) {
    return LM_INIT_CLIENT_FAILED;
  }
}

void lm_uninit(void) {
  try {
    nim_zq::Uninit();
  } catch (...) {
  }
}

void lm_cb_set(const lm_cb_record* record) {
  if (record != nullptr)
    nim_zq::callback::GetInstance().set(record->func);
}

void lm_login(const char* account, const char* token) {
  try {
    LoginManager::GetInstance().Login(account != nullptr ? account : "",
                                      token != nullptr ? token : "");
  } catch (...) {
  }
}

void lm_logout(void) {
  try {
    LoginManager::GetInstance().DoLogout(true, nim_zq::kLogoutTypeClient);
  } catch (...) {
  }
}

int32_t lm_get_audio_in_nums(void) {
  try {
    return VChatManager::GetInstance().EnumerateCaptureDevices();
  } catch (...) {
    return 0;
  }
}

bool lm_get_audio_in_device(uint32_t index, char* path, char* name) {
  try {
    return VChatManager::GetInstance().GetCaptureDevice(index, path, name);
  } catch (...) {
    return false;
  }
}

void lm_set_audio_in_device(uint32_t index) {
  try {
    VChatManager::GetInstance().SelectCaptureDevice(index);
  } catch (...) {
  }
}

int32_t lm_get_audio_out_nums(void) {
  try {
    return VChatManager::GetInstance().EnumeratePlaybackDevices();
  } catch (...) {
    return 0;
  }
}

bool lm_get_audio_out_device(uint32_t index, char* path, char* name) {
  try {
    return VChatManager::GetInstance().GetPlaybackDevice(index, path, name);
  } catch (...) {
    return false;
  }
}

void lm_set_audio_out_device(uint32_t index) {
  try {
    VChatManager::GetInstance().SelectPlaybackDevice(index);
  } catch (...) {
  }
}

void lm_set_audio_volume(int32_t percent, bool capture) {
  try {
    VChatManager::GetInstance().SetVolume(percent, capture);
  } catch (...) {
  }
}

int32_t lm_get_audio_volume(bool capture) {
  try {
    return VChatManager::GetInstance().GetVolume(capture);
  } catch (...) {
    return 0;
  }
}

void lm_set_audio_mute(bool mute) {
  try {
    VChatManager::GetInstance().SetMute(mute);
  } catch (...) {
  }
}

bool lm_vchat_start(const char* account) {
  if (account == nullptr)
    return false;
  try {
    return VChatManager::GetInstance().StartChat(account);
  } catch (...) {
    return true;  // the outcome arrives as chat events in any case
  }
}

void lm_vchat_end(void) {
  try {
    VChatManager::GetInstance().EndChat();
  } catch (...) {
  }
}

}  // extern "C"
