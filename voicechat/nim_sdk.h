// Copyright the Velmora authors.
// The IM SDK calls the voice chat library makes, bound by name through the SDK instance's cache.
//
// Each call goes to the binding of the calling thread's SdkCall, or to the current binding when
// the thread has none (sdk_instance.h). It first looks its function up. When the SDK library is
// loaded but lacks the function, "function [ <name> ] not found \n" is printed to standard output
// and the call is skipped; when no SDK library is loaded at all the call is skipped silently. A
// skipped call yields false, 0 or an empty text. Handlers passed in run on SDK threads.

#ifndef VOICECHAT_NIM_SDK_H_
#define VOICECHAT_NIM_SDK_H_

#include <cstdint>
#include <string>

namespace nim {

// Handler types of the SDK (C calling convention).
using JsonTransportCallback = void (*)(const char* json_params, const void* user_data);
using VChatEventCallback = void (*)(int32_t type,
                                    int64_t channel_id,
                                    int32_t code,
                                    const char* json_extension,
                                    const void* user_data);
using DeviceEnumCallback = void (*)(bool ret,
                                    int32_t type,
                                    const char* json_extension,
                                    const void* user_data);
using StartDeviceCallback = void (*)(int32_t type,
                                     bool ret,
                                     int32_t code,
                                     const char* json_extension,
                                     const void* user_data);

// Function types of the SDK exports.
using ClientInitFn = bool (*)(const char*, const char*, const char*);
using ClientCleanupFn = void (*)(const char*);
using ClientLoginFn = void (*)(const char*,
                               const char*,
                               const char*,
                               const char*,
                               JsonTransportCallback,
                               const void*);
using ClientRegCallbackFn = void (*)(const char*, JsonTransportCallback, const void*);
using ToolGetUserAppdataDirFn = char* (*)(const char*);
using ToolGetLocalAppdataDirFn = char* (*)();
using GlobalFreeBufFn = void (*)(void*);
using VChatInitFn = bool (*)(const char*);
using VChatSetCbFuncFn = void (*)(VChatEventCallback, const void*);
using VChatEnumDeviceDevpathFn = void (*)(int32_t, const char*, DeviceEnumCallback, const void*);
using VChatStartDeviceFn =
    bool (*)(int32_t, const char*, uint32_t, const char*, StartDeviceCallback, const void*);
using VChatEndDeviceFn = void (*)(int32_t, const char*);
using VChatSetAudioVolumnFn = void (*)(uint8_t, bool);
using VChatGetAudioVolumnFn = uint8_t (*)(bool);
using VChatSetAudioMuteFn = void (*)(bool);
using VChatStartFn = bool (*)(int32_t, const char*, const char*, const char*, const void*);
using VChatCalleeAckFn = bool (*)(int64_t, bool, const char*, const void*);
using VChatControlFn = bool (*)(int64_t, int32_t, const char*, const void*);
using VChatEndFn = void (*)(const char*);
using HttpInitFn = void (*)();

// Device kinds.
constexpr int32_t kDeviceTypeAudioIn = 0;
constexpr int32_t kDeviceTypeAudioOut = 1;
constexpr int32_t kDeviceTypeAudioOutChat = 2;

bool ClientInit(const std::string& app_data_dir,
                const std::string& app_install_dir,
                const std::string& json_extension);
void ClientCleanup(const std::string& json_extension);
void ClientLogin(const std::string& app_key,
                 const std::string& account,
                 const std::string& token,
                 const std::string& json_extension,
                 JsonTransportCallback cb,
                 const void* user_data);
void ClientRegAutoReloginCb(const std::string& json_extension,
                            JsonTransportCallback cb,
                            const void* user_data);
void ClientRegDisconnectCb(const std::string& json_extension,
                           JsonTransportCallback cb,
                           const void* user_data);
// Texts returned by the SDK, released with its nim_global_free_buf.
std::string ToolGetUserAppdataDir(const std::string& account);
std::string ToolGetLocalAppdataDir();
bool VChatInit(const std::string& json_extension);
void VChatSetCbFunc(VChatEventCallback cb, const void* user_data);
void VChatEnumDeviceDevpath(int32_t type,
                            const std::string& json_extension,
                            DeviceEnumCallback cb,
                            const void* user_data);
bool VChatStartDevice(int32_t type,
                      const std::string& device_path,
                      uint32_t fps,
                      const std::string& json_extension,
                      StartDeviceCallback cb,
                      const void* user_data);
void VChatEndDevice(int32_t type, const std::string& json_extension);
void VChatSetAudioVolumn(uint8_t volume, bool capture);
uint8_t VChatGetAudioVolumn(bool capture);
void VChatSetAudioMute(bool mute);
bool VChatStart(int32_t mode,
                const std::string& apns_text,
                const std::string& custom_info,
                const std::string& json_extension,
                const void* user_data);
bool VChatCalleeAck(int64_t channel_id,
                    bool accept,
                    const std::string& json_extension,
                    const void* user_data);
bool VChatControl(int64_t channel_id,
                  int32_t type,
                  const std::string& json_extension,
                  const void* user_data);
void VChatEnd(const std::string& json_extension);

}  // namespace nim

#endif  // VOICECHAT_NIM_SDK_H_
