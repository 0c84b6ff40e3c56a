// Copyright the Velmora authors.
// Fuzz target over the JSON texts the SDK hands to the library's handlers: login and re-login
// reports, disconnection, chat events of every number, and device enumerations (including the one
// a connection makes). The first byte picks the handler and its numbers, the rest is the text.
// Built as a libFuzzer target with clang (-DVELMORA_FUZZ=ON), and driven by a bounded test.

#include <cstddef>
#include <cstdint>
#include <string>

#include "include/nim_zq.h"
#include "standins/nim/nim_standin.h"
#include "voicechat/client_config.h"
#include "voicechat/login_manager.h"
#include "voicechat/vchat_manager.h"

namespace {

void Ignore(int32_t, int32_t) {}

void SetUpOnce() {
  static bool done = false;
  if (done)
    return;
  done = true;
  // Settings from a folder that has none; the SDK stand-in loaded as in production.
  nim_zq::SetLibraryFolderForTesting("/nonexistent-nim-zq-fuzz/");
  nim_standin_reset();
  const lm_cb_record record{&Ignore};
  lm_cb_set(&record);
  lm_init();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SetUpOnce();
  if (size == 0)
    return 0;
  const uint8_t selector = data[0];
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  const char* json = text.c_str();  // cut at the first NUL, as a C text would be
  const int32_t codes[] = {200, 1, 0, 302, 408, 415, 417, 500, -1};
  const int32_t code = codes[(selector >> 4) % 9];
  nim_zq::VChatManager& chat = nim_zq::VChatManager::GetInstance();
  switch (selector % 8) {
    case 0:
      nim_zq::LoginManager::OnLoginCallback(json, nullptr);
      break;
    case 1:
      nim_zq::LoginManager::OnReLoginCallback(json, nullptr);
      break;
    case 2:
      nim_zq::LoginManager::OnDisconnectCallback(json, nullptr);
      break;
    case 3:
    case 4:
      nim_zq::VChatManager::OnChatEventCallback((selector >> 3) % 13, 42, code, json, nullptr);
      break;
    case 5: {
      nim_standin_set_devices(0, (selector & 0x10) == 0, json);
      const int32_t count = lm_get_audio_in_nums();
      char path[256];
      char name[256];
      for (int32_t i = 0; i <= count && i < 4; ++i)
        lm_get_audio_in_device(static_cast<uint32_t>(i), path, name);
      lm_set_audio_in_device(0);
      break;
    }
    case 6:
      // A connection enumerates kind 1 into the playback list.
      nim_standin_set_devices(1, (selector & 0x10) == 0, json);
      chat.OnChatEvent(7, 42, 200, "{}");
      lm_vchat_end();
      break;
    case 7:
      nim_zq::VChatManager::OnDeviceEnumCallback(true, 0, json, nullptr);  // late: dropped
      nim_zq::VChatManager::OnStartDeviceCallback(0, (selector & 0x10) != 0, code, json, nullptr);
      break;
  }
  return 0;
}
