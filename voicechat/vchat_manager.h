// Copyright the Velmora authors.
// Audio chats and audio devices: device lists and selections, volume and mute, starting, accepting
// and ending chats, and the chat event handler that turns SDK events into client reports of kinds
// 3 and 4.
//
// The exports run on client threads; the chat event, enumeration and device-start handlers run on
// SDK threads. The lists, selections and flags are guarded by one lock, which is never held while
// calling the SDK, the log or the client callback: a state change that goes with an SDK call is
// claimed under the lock first and the call made after it is released.
//
// Enumeration: the SDK calls the enumeration handler before nim_vchat_enum_device_devpath returns.
// Each enumeration gets its own scratch list, identified through the handler's user data, so two
// enumerations running at once (a client's and a chat connection's) never mix their devices, and
// a handler call that arrives late finds no scratch list and is dropped.

#ifndef VOICECHAT_VCHAT_MANAGER_H_
#define VOICECHAT_VCHAT_MANAGER_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/lock.h"

namespace nim_zq {

struct DeviceRecord {
  std::string name;
  std::string path;
};

class VChatManager {
 public:
  // The process-wide manager, created on first use and never destroyed; the SDK's handlers reach
  // it through here.
  static VChatManager& GetInstance();
  // Returns the process-wide manager to its state at load.
  static void ResetForTesting();

  VChatManager() = default;
  VChatManager(const VChatManager&) = delete;
  VChatManager& operator=(const VChatManager&) = delete;

  // lm_get_audio_in_nums / lm_get_audio_out_nums: enumerate kind 0 / 2 into the capture /
  // playback list and return its length.
  int32_t EnumerateCaptureDevices();
  int32_t EnumeratePlaybackDevices();
  // lm_get_audio_in_device / lm_get_audio_out_device.
  bool GetCaptureDevice(uint32_t index, char* path, char* name);
  bool GetPlaybackDevice(uint32_t index, char* path, char* name);
  // lm_set_audio_in_device / lm_set_audio_out_device.
  void SelectCaptureDevice(uint32_t index);
  void SelectPlaybackDevice(uint32_t index);

  void SetVolume(int32_t percent, bool capture);
  int32_t GetVolume(bool capture);
  void SetMute(bool mute);

  // lm_vchat_start: always true.
  bool StartChat(const std::string& account);
  // lm_vchat_end.
  void EndChat();

  // Chat event handler.
  void OnChatEvent(int32_t type, int64_t channel_id, int32_t code, const char* json);

  // State, for tests.
  int32_t capture_selection() const;
  int32_t playback_selection() const;
  bool chat_active() const;
  bool capture_started() const;
  bool playback_started() const;
  std::vector<DeviceRecord> playback_devices() const;

  // SDK handlers (C calling convention through the SDK's function pointers).
  static void OnChatEventCallback(int32_t type,
                                  int64_t channel_id,
                                  int32_t code,
                                  const char* json,
                                  const void* user_data);
  static void OnDeviceEnumCallback(bool ret, int32_t type, const char* json, const void* user_data);
  static void OnStartDeviceCallback(int32_t type,
                                    bool ret,
                                    int32_t code,
                                    const char* json,
                                    const void* user_data);

 private:
  enum class Target { kCapture, kPlayback };

  int32_t Enumerate(int32_t kind, Target target);
  void OnDevicesEnumerated(bool ret, const char* json, uint64_t request);
  bool CopyDevice(Target target, uint32_t index, char* path, char* name);
  void Select(Target target, uint32_t index);

  void ControlStep(int64_t channel_id, int32_t type);
  void AcceptStep(int64_t channel_id);
  void DeviceStartStep();
  void PlainEndStep();
  void FullEndStep(const std::string& session_id);

  mutable base::Lock lock_;                                      // guards everything below
  std::map<uint64_t, std::vector<DeviceRecord>> scratch_lists_;  // by enumeration request
  uint64_t next_request_ = 1;
  std::vector<DeviceRecord> capture_devices_;
  std::vector<DeviceRecord> playback_devices_;
  int32_t capture_selection_ = -1;
  int32_t playback_selection_ = -1;
  bool chat_active_ = false;
  bool capture_started_ = false;
  bool playback_started_ = false;
};

// Percent to the SDK's 0..255 volume: percent * 255.0 / 100.0, truncated, clamped to 0..255.
uint8_t PercentToVolume(int32_t percent);
// The SDK's volume to percent: integer part of volume * 100 / 255.
int32_t VolumeToPercent(uint8_t volume);

}  // namespace nim_zq

#endif  // VOICECHAT_VCHAT_MANAGER_H_
