// Copyright the Velmora authors.

#include "voicechat/nim_sdk.h"

#include <cstdio>
#include <memory>

#include "voicechat/sdk_instance.h"

namespace nim {

namespace {

// A bound SDK function together with the binding that keeps its library loaded.
template <typename Fn>
class Bound {
 public:
  // Takes the binding once, when the Bound is built. Each wrapper below keeps its Bound in the
  // scope of the call, so sdk_ holds that binding until the call returns. With no SDK or an
  // unloaded one, fn_ stays null and nothing is printed.
  explicit Bound(const char* name) : sdk_(UsedSdk()) {
    if (sdk_ == nullptr || !sdk_->IsLoaded())
      return;
    fn_ = reinterpret_cast<Fn>(sdk_->GetFunction(name));
    // Only a loaded library that lacks |name| gets here. The message is flushed at once, and fn_
    // stays null so the caller skips the call.
    if (fn_ == nullptr) {
      printf("function [ %s ] not found \n", name);
      fflush(stdout);
    }
  }
  // The conversion is explicit, so it works only in tests: the if-initializers, the && and the ?:
  // of the wrappers below.
  explicit operator bool() const { return fn_ != nullptr; }
  Fn fn() const { return fn_; }

 private:
  std::shared_ptr<SDKInstance> sdk_;
  Fn fn_ = nullptr;
};

// Turns a buffer the SDK allocated into a std::string. A null pointer gives an empty text. The
// free function is bound on its own; when it is missing, the copy is still returned.
std::string TakeText(char* text) {
  if (text == nullptr)
    return std::string();
  std::string copy = text;
  // The copy above must be taken first, because the buffer is not read again once it is given back
  // to the SDK.
  if (Bound<GlobalFreeBufFn> release{"nim_global_free_buf"})
    release.fn()(text);
  return copy;
}

}  // namespace

// The && stops before fn() when the export was not found. The result is then false, the same as a
// refusal from the SDK.
bool ClientInit(const std::string& app_data_dir,
                const std::string& app_install_dir,
                const std::string& json_extension) {
  Bound<ClientInitFn> f("nim_client_init");
  return f && f.fn()(app_data_dir.c_str(), app_install_dir.c_str(), json_extension.c_str());
}

void ClientCleanup(const std::string& json_extension) {
  if (Bound<ClientCleanupFn> f{"nim_client_cleanup"})
    f.fn()(json_extension.c_str());
}

void ClientLogin(const std::string& app_key,
                 const std::string& account,
                 const std::string& token,
                 const std::string& json_extension,
                 JsonTransportCallback cb,
                 const void* user_data) {
  // The handler |cb| is handed to the SDK together with |user_data|. The login reply reaches it
  // later on an SDK thread, not before this returns.
  if (Bound<ClientLoginFn> f{"nim_client_login"}) {
    f.fn()(app_key.c_str(), account.c_str(), token.c_str(), json_extension.c_str(), cb, user_data);
  }
}

void ClientRegAutoReloginCb(const std::string& json_extension,
                            JsonTransportCallback cb,
                            const void* user_data) {
  if (Bound<ClientRegCallbackFn> f{"nim_client_reg_auto_relogin_cb"})
    f.fn()(json_extension.c_str(), cb, user_data);
}

void ClientRegDisconnectCb(const std::string& json_extension,
                           JsonTransportCallback cb,
                           const void* user_data) {
  if (Bound<ClientRegCallbackFn> f{"nim_client_reg_disconnect_cb"})
    f.fn()(json_extension.c_str(), cb, user_data);
}

std::string ToolGetUserAppdataDir(const std::string& account) {
  Bound<ToolGetUserAppdataDirFn> f("nim_tool_get_user_appdata_dir");
  // A missing export gives an empty text, the same as an empty answer from the SDK. The login
  // treats both as "the SDK named no user data folder".
  return f ? TakeText(f.fn()(account.c_str())) : std::string();
}

std::string ToolGetLocalAppdataDir() {
  Bound<ToolGetLocalAppdataDirFn> f("nim_tool_get_local_appdata_dir");
  return f ? TakeText(f.fn()()) : std::string();
}

bool VChatInit(const std::string& json_extension) {
  Bound<VChatInitFn> f("nim_vchat_init");
  return f && f.fn()(json_extension.c_str());
}

void VChatSetCbFunc(VChatEventCallback cb, const void* user_data) {
  if (Bound<VChatSetCbFuncFn> f{"nim_vchat_set_cb_func"})
    f.fn()(cb, user_data);
}

void VChatEnumDeviceDevpath(int32_t type,
                            const std::string& json_extension,
                            DeviceEnumCallback cb,
                            const void* user_data) {
  if (Bound<VChatEnumDeviceDevpathFn> f{"nim_vchat_enum_device_devpath"})
    f.fn()(type, json_extension.c_str(), cb, user_data);
}

bool VChatStartDevice(int32_t type,
                      const std::string& device_path,
                      uint32_t fps,
                      const std::string& json_extension,
                      StartDeviceCallback cb,
                      const void* user_data) {
  Bound<VChatStartDeviceFn> f("nim_vchat_start_device");
  return f && f.fn()(type, device_path.c_str(), fps, json_extension.c_str(), cb, user_data);
}

void VChatEndDevice(int32_t type, const std::string& json_extension) {
  if (Bound<VChatEndDeviceFn> f{"nim_vchat_end_device"})
    f.fn()(type, json_extension.c_str());
}

void VChatSetAudioVolumn(uint8_t volume, bool capture) {
  if (Bound<VChatSetAudioVolumnFn> f{"nim_vchat_set_audio_volumn"})
    f.fn()(volume, capture);
}

uint8_t VChatGetAudioVolumn(bool capture) {
  Bound<VChatGetAudioVolumnFn> f("nim_vchat_get_audio_volumn");
  // A skipped call gives 0, which cannot be told apart from a real volume of 0.
  return f ? f.fn()(capture) : 0;
}

void VChatSetAudioMute(bool mute) {
  if (Bound<VChatSetAudioMuteFn> f{"nim_vchat_set_audio_mute"})
    f.fn()(mute);
}

bool VChatStart(int32_t mode,
                const std::string& apns_text,
                const std::string& custom_info,
                const std::string& json_extension,
                const void* user_data) {
  Bound<VChatStartFn> f("nim_vchat_start");
  // False both when the export is missing and when the SDK refuses to start.
  return f &&
         f.fn()(mode, apns_text.c_str(), custom_info.c_str(), json_extension.c_str(), user_data);
}

bool VChatCalleeAck(int64_t channel_id,
                    bool accept,
                    const std::string& json_extension,
                    const void* user_data) {
  Bound<VChatCalleeAckFn> f("nim_vchat_callee_ack");
  return f && f.fn()(channel_id, accept, json_extension.c_str(), user_data);
}

bool VChatControl(int64_t channel_id,
                  int32_t type,
                  const std::string& json_extension,
                  const void* user_data) {
  Bound<VChatControlFn> f("nim_vchat_control");
  return f && f.fn()(channel_id, type, json_extension.c_str(), user_data);
}

void VChatEnd(const std::string& json_extension) {
  // Like the other void calls, it does nothing when the export is missing, apart from the printed
  // notice.
  if (Bound<VChatEndFn> f{"nim_vchat_end"})
    f.fn()(json_extension.c_str());
}

}  // namespace nim
