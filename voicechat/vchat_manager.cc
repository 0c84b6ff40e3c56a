// Copyright the Velmora authors.

#include "voicechat/vchat_manager.h"

#include <atomic>
#include <cmath>

#include "include/nim_zq.h"
#include "voicechat/callback.h"
#include "voicechat/client_config.h"
#include "voicechat/crash_report.h"
#include "voicechat/json_util.h"
#include "voicechat/library_log.h"
#include "voicechat/nim_sdk.h"
#include "voicechat/text_util.h"

namespace nim_zq {

namespace {

// Chat event numbers of the SDK (the first argument of the chat event handler).
constexpr int32_t kEventStartResult = 1;   // answer to the library's own start request
constexpr int32_t kEventInvitation = 2;    // another account invites this one
constexpr int32_t kEventAcceptResult = 3;  // answer to the library's acceptance of an invitation
constexpr int32_t kEventPeerAnswer = 4;    // the peer accepted or declined the library's start
constexpr int32_t kEventConnection = 7;    // the chat's media connection came up, or failed
constexpr int32_t kEventMemberStatus = 8;  // a member joined or left; the code says which
constexpr int32_t kEventPeerHungUp = 11;   // the peer ended the chat

// Code of kEventMemberStatus for a member that left the chat.
constexpr int32_t kMemberStatusLeft = 1;

// Control message sent to the inviting account on an invitation, before the acceptance: it tells
// the caller that the invitation arrived.
constexpr int32_t kControlInvitationReceived = 12;

constexpr int32_t kChatModeAudio = 1;
constexpr uint32_t kDeviceFps = 50;
// Compared with |code| of the start, accept and connection events.
constexpr int32_t kSdkSuccess = 200;

// "语音通话邀请test" (voice call invitation) in UTF-8.
constexpr char kInviteNotification[] =
    "\xE8\xAF\xAD\xE9\x9F\xB3\xE9\x80\x9A\xE8\xAF\x9D\xE9\x82\x80\xE8\xAF\xB7test";
constexpr char kInviteCustomInfo[] = "test custom info";
constexpr char kInviteSound[] = "video_chat_tip_receiver.aac";

// Published at most once by GetInstance.
std::atomic<VChatManager*> g_manager{nullptr};

// The enumeration request number travels as the pointer value of the SDK's user data. It is never
// dereferenced; OnDeviceEnumCallback turns it back into the number.
const void* RequestToUserData(uint64_t request) {
  return reinterpret_cast<const void*>(static_cast<uintptr_t>(request));
}

}  // namespace

VChatManager& VChatManager::GetInstance() {
  VChatManager* manager = g_manager.load();
  // Two threads may both create a manager. compare_exchange_strong keeps the first one stored; on
  // failure it writes the stored pointer into |manager|, and the loser deletes its own.
  if (manager == nullptr) {
    auto* created = new VChatManager();
    if (g_manager.compare_exchange_strong(manager, created))
      manager = created;
    else
      delete created;
  }
  return *manager;
}

// next_request_ is left as it is, so request numbers issued before the reset are not issued again.
void VChatManager::ResetForTesting() {
  VChatManager& manager = GetInstance();
  base::AutoLock hold(manager.lock_);
  manager.scratch_lists_.clear();
  manager.capture_devices_.clear();
  manager.playback_devices_.clear();
  manager.capture_selection_ = -1;
  manager.playback_selection_ = -1;
  manager.chat_active_ = false;
  manager.capture_started_ = false;
  manager.playback_started_ = false;
}

int32_t VChatManager::EnumerateCaptureDevices() {
  return Enumerate(nim::kDeviceTypeAudioIn, Target::kCapture);
}

int32_t VChatManager::EnumeratePlaybackDevices() {
  return Enumerate(nim::kDeviceTypeAudioOutChat, Target::kPlayback);
}

int32_t VChatManager::Enumerate(int32_t kind, Target target) {
  uint64_t request;
  {
    // Claims a request number and an empty scratch list under the lock, then releases the lock for
    // the SDK call, whose handler takes the same lock.
    base::AutoLock hold(lock_);
    request = next_request_++;
    scratch_lists_[request];
    (target == Target::kCapture ? capture_devices_ : playback_devices_).clear();
  }
  nim::VChatEnumDeviceDevpath(kind, "", &VChatManager::OnDeviceEnumCallback,
                              RequestToUserData(request));
  // The handler has run by now, so the scratch list holds this request's devices. It replaces the
  // target list and is erased, and later handler calls for this request are then dropped.
  base::AutoLock hold(lock_);
  auto scratch = scratch_lists_.find(request);
  std::vector<DeviceRecord>& list =
      target == Target::kCapture ? capture_devices_ : playback_devices_;
  list = std::move(scratch->second);
  scratch_lists_.erase(scratch);
  return static_cast<int32_t>(list.size());
}

void VChatManager::OnDevicesEnumerated(bool ret, const char* json, uint64_t request) {
  Json::Value devices;
  // On a failed result or JSON that is not an array, nothing is added, and the enumeration returns
  // 0 devices.
  if (!ret || !ParseJson(json, &devices) || !devices.isArray())
    return;
  std::vector<DeviceRecord> records;
  records.reserve(devices.size());
  for (const Json::Value& device : devices)
    records.push_back(DeviceRecord{StringMember(device, "name"), StringMember(device, "path")});
  // Parsing is done before the lock is taken, to keep the time under it short.
  base::AutoLock hold(lock_);
  auto scratch = scratch_lists_.find(request);
  if (scratch == scratch_lists_.end())
    return;  // late: the enumeration has already returned
  // Appends rather than replaces, so several handler calls for one request add up.
  scratch->second.insert(scratch->second.end(), records.begin(), records.end());
}

bool VChatManager::GetCaptureDevice(uint32_t index, char* path, char* name) {
  return CopyDevice(Target::kCapture, index, path, name);
}

bool VChatManager::GetPlaybackDevice(uint32_t index, char* path, char* name) {
  return CopyDevice(Target::kPlayback, index, path, name);
}

bool VChatManager::CopyDevice(Target target, uint32_t index, char* path, char* name) {
  if (path == nullptr || name == nullptr)
    return false;
  base::AutoLock hold(lock_);
  const std::vector<DeviceRecord>& list =
      target == Target::kCapture ? capture_devices_ : playback_devices_;
  // Index 0 through size - 1 is valid. A list that was never enumerated is empty, so every index
  // fails.
  if (index >= list.size())
    return false;
  // Each buffer is taken to hold kDeviceTextCapacity bytes. Longer text is cut at a UTF-8
  // character boundary and terminated.
  CopyUtf8Terminated(list[index].path, path, kDeviceTextCapacity);
  CopyUtf8Terminated(list[index].name, name, kDeviceTextCapacity);
  return true;
}

void VChatManager::SelectCaptureDevice(uint32_t index) {
  Select(Target::kCapture, index);
}

void VChatManager::SelectPlaybackDevice(uint32_t index) {
  Select(Target::kPlayback, index);
}

void VChatManager::Select(Target target, uint32_t index) {
  base::AutoLock hold(lock_);
  if (target == Target::kCapture) {
    // An out-of-range index is ignored and the earlier selection stays, so a device must be
    // enumerated before it can be selected.
    if (index < capture_devices_.size())
      capture_selection_ = static_cast<int32_t>(index);
  } else {
    if (index < playback_devices_.size())
      playback_selection_ = static_cast<int32_t>(index);
  }
}

uint8_t PercentToVolume(int32_t percent) {
  // 50 gives 127.5, truncated to 127. 100 gives 255. 120 gives 306, clamped to 255. Negative
  // percents give 0.
  const double scaled = std::trunc(static_cast<double>(percent) * 255.0 / 100.0);
  if (scaled <= 0)
    return 0;
  if (scaled >= 255)
    return 255;
  return static_cast<uint8_t>(scaled);
}

int32_t VolumeToPercent(uint8_t volume) {
  // 127 gives 12700 / 255 = 49. Setting 50 and reading back therefore gives 49.
  return volume * 100 / 255;
}

void VChatManager::SetVolume(int32_t percent, bool capture) {
  nim::VChatSetAudioVolumn(PercentToVolume(percent), capture);
}

int32_t VChatManager::GetVolume(bool capture) {
  return VolumeToPercent(nim::VChatGetAudioVolumn(capture));
}

void VChatManager::SetMute(bool mute) {
  nim::VChatSetAudioMute(mute);
}

bool VChatManager::StartChat(const std::string& account) {
  Json::Value request;
  // The account serves as both the session id and the only invitee. The three configuration values
  // are read anew on each start.
  request["session_id"] = account;
  request["uids"].append(account);
  request["sound"] = kInviteSound;
  request["need_badge"] = 0;
  request["need_nick"] = 0;
  request["video_quality"] = GetConfigInt(kConfVideoQuality);
  request["record"] = GetConfigInt(kConfAudioRecord);
  request["video_record"] = GetConfigInt(kConfVideoRecord);
  nim::VChatStart(kChatModeAudio, kInviteNotification, kInviteCustomInfo, ToCompactJson(request),
                  nullptr);
  return true;
}

void VChatManager::EndChat() {
  bool capture;
  bool playback;
  {
    // The device flags are taken and cleared under the lock before any SDK call. A concurrent end
    // then sees them false and does not end the same device twice.
    base::AutoLock hold(lock_);
    capture = capture_started_;
    playback = playback_started_;
    capture_started_ = false;
    playback_started_ = false;
  }
  if (capture)
    nim::VChatEndDevice(nim::kDeviceTypeAudioIn, "");
  if (playback)
    nim::VChatEndDevice(nim::kDeviceTypeAudioOutChat, "");
  // Ends the chat itself only when chat_active_ is set.
  PlainEndStep();
}

void VChatManager::OnChatEvent(int32_t type, int64_t channel_id, int32_t code, const char* json) {
  Json::Value value;
  // Null or malformed JSON leaves is_object false, so events that need an object do nothing.
  const bool is_object = ParseJson(json, &value) && value.isObject();
  switch (type) {
    case kEventStartResult:
      if (code == kSdkSuccess) {
        Report(LM_KIND_VCHAT, LM_VCHAT_STARTED);
      } else {
        Report(LM_KIND_VCHAT, LM_VCHAT_START_FAILED);
        // The event's JSON text becomes the session_id of the end request. FullEndStep does
        // nothing unless a chat is active.
        FullEndStep(json != nullptr ? json : "");
      }
      break;
    case kEventInvitation:
      if (is_object) {
        // The control message goes before the acceptance. chat_active_ is set only after both SDK
        // calls and the report, since the lock is not held across them.
        ControlStep(channel_id, kControlInvitationReceived);
        AcceptStep(channel_id);
        Report(LM_KIND_VCHAT, LM_VCHAT_INVITE_ACCEPTED);
        base::AutoLock hold(lock_);
        chat_active_ = true;
      }
      break;
    case kEventAcceptResult:
      // Acts only on a failed answer to an acceptance this side gave; a success code passes
      // silently.
      if (is_object && SignOfMember(value, "accept") > 0 && code != kSdkSuccess) {
        PlainEndStep();
        Report(LM_KIND_VCHAT, LM_VCHAT_ACCEPT_FAILED);
      }
      break;
    case kEventPeerAnswer:
      // A missing or non-positive "accept" counts as declined.
      if (is_object && SignOfMember(value, "accept") <= 0) {
        PlainEndStep();
        Report(LM_KIND_VCHAT, LM_VCHAT_PEER_DECLINED);
      }
      break;
    case kEventConnection:
      if (code == kSdkSuccess) {
        // The devices are started before the client hears of the connection. A failed connection
        // starts nothing and ends nothing.
        DeviceStartStep();
        Report(LM_KIND_VCHAT, LM_VCHAT_CONNECTED);
      } else {
        Report(LM_KIND_VCHAT, LM_VCHAT_CONNECT_FAILED);
      }
      break;
    case kEventMemberStatus:
      if (code == kMemberStatusLeft) {
        PlainEndStep();
        Report(LM_KIND_VCHAT, LM_VCHAT_PEER_LEFT);
      }
      break;
    case kEventPeerHungUp:
      PlainEndStep();
      Report(LM_KIND_VCHAT, LM_VCHAT_HUNG_UP);
      break;
    default:
      break;
  }
}

void VChatManager::ControlStep(int64_t channel_id, int32_t type) {
  NZQ_LOG_APP("VChatControl channel_id={0}, type={1}") << channel_id << type;
  nim::VChatControl(channel_id, type, "", nullptr);
}

void VChatManager::AcceptStep(int64_t channel_id) {
  NZQ_LOG_APP("VChatCalleeAck channel_id={0}, accept={1}") << channel_id << 1;
  Json::Value accept;
  accept["video_quality"] = GetConfigInt(kConfVideoQuality);
  accept["record"] = GetConfigInt(kConfAudioRecord);
  accept["video_record"] = GetConfigInt(kConfVideoRecord);
  accept["session_id"] = "";
  nim::VChatCalleeAck(channel_id, true, ToCompactJson(accept), nullptr);
}

void VChatManager::DeviceStartStep() {
  std::string capture_path;
  {
    base::AutoLock hold(lock_);
    // Cleared first, so if no valid capture device is selected, the chat runs with capture marked
    // not started and playback is not started either.
    capture_started_ = false;
    if (capture_selection_ < 0 ||
        static_cast<size_t>(capture_selection_) >= capture_devices_.size())
      return;
    capture_path = capture_devices_[static_cast<size_t>(capture_selection_)].path;
  }
  nim::VChatStartDevice(nim::kDeviceTypeAudioIn, capture_path, kDeviceFps, "",
                        &VChatManager::OnStartDeviceCallback, nullptr);
  {
    base::AutoLock hold(lock_);
    capture_started_ = true;
  }
  // Replaces the playback list the client enumerated, so indexes the client got earlier now refer
  // to this list.
  Enumerate(nim::kDeviceTypeAudioOut, Target::kPlayback);
  {
    base::AutoLock hold(lock_);
    // Playback starts only when this enumeration found devices and the first one has a non-empty
    // path.
    if (playback_devices_.empty() || playback_devices_.front().path.empty())
      return;
  }
  // The SDK's default playback device (empty path).
  nim::VChatStartDevice(nim::kDeviceTypeAudioOutChat, "", kDeviceFps, "",
                        &VChatManager::OnStartDeviceCallback, nullptr);
  base::AutoLock hold(lock_);
  playback_started_ = true;
}

void VChatManager::PlainEndStep() {
  bool active;
  {
    base::AutoLock hold(lock_);
    // Claims and clears the flag under the lock, so of two concurrent ends only one calls
    // VChatEnd.
    active = chat_active_;
    chat_active_ = false;
  }
  if (active)
    nim::VChatEnd("");
}

void VChatManager::FullEndStep(const std::string& session_id) {
  bool capture;
  bool playback;
  {
    base::AutoLock hold(lock_);
    // With no active chat, nothing is ended, not even started devices.
    if (!chat_active_)
      return;
    chat_active_ = false;
    capture = capture_started_;
    playback = playback_started_;
    capture_started_ = false;
    playback_started_ = false;
  }
  NZQ_LOG_APP("EndChat {0}") << session_id;
  Json::Value end;
  end["session_id"] = session_id;
  // Devices are ended before the chat, in the same order as EndChat.
  if (capture)
    nim::VChatEndDevice(nim::kDeviceTypeAudioIn, "");
  if (playback)
    nim::VChatEndDevice(nim::kDeviceTypeAudioOutChat, "");
  nim::VChatEnd(ToCompactJson(end));
}

int32_t VChatManager::capture_selection() const {
  base::AutoLock hold(lock_);
  return capture_selection_;
}

int32_t VChatManager::playback_selection() const {
  base::AutoLock hold(lock_);
  return playback_selection_;
}

bool VChatManager::chat_active() const {
  base::AutoLock hold(lock_);
  return chat_active_;
}

bool VChatManager::capture_started() const {
  base::AutoLock hold(lock_);
  return capture_started_;
}

bool VChatManager::playback_started() const {
  base::AutoLock hold(lock_);
  return playback_started_;
}

std::vector<DeviceRecord> VChatManager::playback_devices() const {
  base::AutoLock hold(lock_);
  return playback_devices_;
}

void VChatManager::OnChatEventCallback(int32_t type,
                                       int64_t channel_id,
                                       int32_t code,
                                       const char* json,
                                       const void* /*user_data*/) {
  // Every handler catches everything, so no exception crosses back into the SDK's C caller.
  EnsureCrashReportStack();  // an SDK thread: see crash_report.h
  try {
    GetInstance().OnChatEvent(type, channel_id, code, json);
  } catch (...) {
  }
}

void VChatManager::OnDeviceEnumCallback(bool ret,
                                        int32_t /*type*/,
                                        const char* json,
                                        const void* user_data) {
  EnsureCrashReportStack();  // an SDK thread: see crash_report.h
  try {
    GetInstance().OnDevicesEnumerated(
        ret, json, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(user_data)));
  } catch (...) {
  }
}

void VChatManager::OnStartDeviceCallback(int32_t /*type*/,
                                         bool ret,
                                         int32_t /*code*/,
                                         const char* /*json*/,
                                         const void* /*user_data*/) {
  EnsureCrashReportStack();  // an SDK thread: see crash_report.h
  try {
    // Each device-start result, for capture or playback, goes straight to the client as a device
    // report.
    Report(LM_KIND_DEVICE, ret ? LM_DEVICE_OPENED : LM_DEVICE_OPEN_FAILED);
  } catch (...) {
  }
}

}  // namespace nim_zq
