// Copyright the Velmora authors.

#include "engine/control/device_manager.h"

#include "base/log.h"
#include "base/utf16.h"
#include "engine/control/engine.h"
#include "engine/control/result_codes.h"

namespace velmora {

namespace {

// Answers the device exports through one query source per plug-in kind, loaded afresh on each
// count so the plug-in enumerates again, and asked for names by index; each id and friendly name
// is stored in the kind's table, and the name pointers handed out point into that table. Name
// lookups fill or re-query the table. The format queries either select a named camera on the video
// query source or forward to a video source found by name in the engine's table.
const VelmoraFileList kEmptyList{nullptr, 0};
constexpr int kText = VELMORA_DEVICE_TEXT_CAPACITY;

// Stores what the plug-in wrote for one device and returns the stored name. Both buffers start
// zeroed, so an index the plug-in does not fill leaves an empty id: nothing is stored and the
// result is null rather than stale text.
const char16_t* StoreDevice(DeviceManager::DeviceTable* table, char16_t* id, char16_t* name) {
  // Terminates both buffers at their last slot, so a plug-in that fills them to capacity without a
  // terminator still yields bounded strings.
  id[kText - 1] = 0;
  name[kText - 1] = 0;
  if (id[0] == 0)
    return nullptr;
  // operator[] inserts a new id; a repeated id overwrites its earlier name, so the table keeps one
  // name per id and the returned pointer stays valid until that id is stored again.
  std::u16string& stored = (*table)[std::u16string(id)];
  stored = name;
  return stored.c_str();
}

}  // namespace

DeviceManager::DeviceManager(Engine& engine) : engine_(engine) {}
DeviceManager::~DeviceManager() = default;

bool DeviceManager::ReloadQuerySource(PluginKind kind) {
  // A reference to the member, so the reset and make_unique below change the manager's own query
  // source.
  std::unique_ptr<CSource>& query = QuerySource(kind);
  if (query != nullptr)
    query->Unload();
  else
    query = std::make_unique<CSource>();
  // Loaded with an empty file list: only the plug-in file of this kind.
  if (!query->Load(engine_.plugin_files().File(kind), &kEmptyList)) {
    // On failure the query source is deleted, so a null QuerySource(kind) tells DeviceName and the
    // others that nothing is loaded.
    query.reset();
    return false;
  }
  return true;
}

int32_t DeviceManager::DeviceNum(PluginKind kind) {
  if (!ReloadQuerySource(kind))
    return 0;
  CSource* query = QuerySource(kind).get();
  // A count of 0 or less is returned as the plug-in gave it, after the log line below.
  const int32_t count = kind == PluginKind::kCamera ? query->Call(query->GetVideoDeviceNum)
                                                    : query->Call(query->GetAudioDeviceNum);
  if (count <= 0) {
    // A plug-in that loaded but lists nothing: told apart from one that did not load (which the
    // loader logs as an error).
    base::Log(base::kLogInfo, "engine",
              "the plug-in " + engine_.plugin_files().File(kind) + " lists no " +
                  (kind == PluginKind::kCamera ? "camera" : "microphone") +
                  " (VELMORA_VIRTUAL_DEVICES=1 adds a virtual one)");
  }
  return count;
}

const char16_t* DeviceManager::DeviceName(PluginKind kind, int32_t index) {
  // Loads and counts only when no query source exists yet; an existing one is asked without
  // reloading, so the index refers to its last enumeration.
  if (QuerySource(kind) == nullptr)
    DeviceNum(kind);
  CSource* query = QuerySource(kind).get();
  if (query == nullptr)
    return nullptr;
  // Zeroed so StoreDevice can tell an index the plug-in did not fill.
  char16_t id[kText] = {};
  char16_t name[kText] = {};
  if (kind == PluginKind::kCamera)
    query->Call(query->GetVideoDeviceName, index, id, name);
  else
    query->Call(query->GetAudioDeviceName, index, id, name);
  return StoreDevice(&Devices(kind), id, name);
}

int32_t DeviceManager::GetVideoDeviceNum() {
  return DeviceNum(PluginKind::kCamera);
}

int32_t DeviceManager::GetAudioDeviceNum() {
  return DeviceNum(PluginKind::kAudioCapture);
}

const char16_t* DeviceManager::GetVideoDeviceName(int32_t index) {
  return DeviceName(PluginKind::kCamera, index);
}

const char16_t* DeviceManager::GetAudioDeviceName(int32_t index) {
  return DeviceName(PluginKind::kAudioCapture, index);
}

const char16_t* DeviceManager::GetDefaultAudioDeviceName() {
  if (audio_query_ == nullptr && !ReloadQuerySource(PluginKind::kAudioCapture))
    return nullptr;
  char16_t id[kText] = {};
  char16_t name[kText] = {};
  // When the plug-in reports failure, null is returned and the stored default id and name keep
  // their previous values.
  if (!audio_query_->Call(audio_query_->GetDefaultAudioDeviceName, id, name))
    return nullptr;
  id[kText - 1] = 0;
  name[kText - 1] = 0;
  default_audio_device_id_ = id;
  default_audio_device_name_ = name;
  return default_audio_device_name_.c_str();
}

bool DeviceManager::FindDeviceId(PluginKind kind, const std::u16string& name, std::u16string* id) {
  DeviceTable& devices = Devices(kind);
  // Fills only an empty table; a table already holding entries is not refreshed here, so entries
  // from an earlier enumeration can still match.
  if (devices.empty()) {
    const int32_t count = DeviceNum(kind);
    for (int32_t index = 0; index < count; ++index)
      DeviceName(kind, index);
  }
  bool found = false;
  // The loop does not stop at a match, so among several ids with the same friendly name the last
  // in the map's id order wins.
  for (const auto& [device_id, friendly] : devices) {
    if (friendly == name) {
      *id = device_id;
      found = true;
    }
  }
  return found;
}

std::string DeviceManager::KnownDeviceNames(PluginKind kind) const {
  const DeviceTable& devices = kind == PluginKind::kCamera ? video_devices_ : audio_devices_;
  std::string known;
  for (const auto& [device_id, friendly] : devices)
    known += (known.empty() ? "\"" : ", \"") + base::UTF16ToUTF8(friendly) + "\"";
  return known;
}

void DeviceManager::DropQuerySources() {
  video_query_.reset();
  audio_query_.reset();
}

bool DeviceManager::IsVideoDeviceName(const std::u16string& name) {
  // Each call reloads the query source through DeviceNum and asks every name again, refreshing the
  // table entries.
  const int32_t count = GetVideoDeviceNum();
  for (int32_t index = 0; index < count; ++index) {
    const char16_t* device = GetVideoDeviceName(index);
    if (device != nullptr && name == device)
      return true;
  }
  return false;
}

bool DeviceManager::SelectQueryDevice(const std::u16string& name) {
  std::u16string id;
  // video_query_ is checked because the reload inside the lookup can fail and delete it.
  if (!FindDeviceId(PluginKind::kCamera, name, &id) || video_query_ == nullptr)
    return false;
  const VelmoraDeviceId device{id.c_str(), static_cast<int32_t>(id.size())};
  video_query_->Call(video_query_->SetVideoDevice, &device);
  return true;
}

int32_t DeviceManager::GetVideoFormatNum(const char16_t* name_or_device) {
  if (name_or_device == nullptr)
    return format_count_code::kNotFound;
  if (IsVideoDeviceName(name_or_device)) {
    if (!SelectQueryDevice(name_or_device))
      return format_count_code::kNotFound;
    return video_query_->Call(video_query_->GetVideoFormatNum);
  }
  CSource* source = engine_.table().FindVideo(name_or_device);
  if (source == nullptr)
    return format_count_code::kNotFound;
  return source->Call(source->GetVideoFormatNum);
}

int32_t DeviceManager::GetVideoFormat(const char16_t* name_or_device,
                                      int32_t index,
                                      char16_t* out_name,
                                      int32_t* out_width,
                                      int32_t* out_height,
                                      int32_t* out_sixth) {
  if (name_or_device == nullptr || out_name == nullptr || out_width == nullptr ||
      out_height == nullptr)
    return source_code::kNotFound;
  if (IsVideoDeviceName(name_or_device)) {
    if (!SelectQueryDevice(name_or_device))
      return source_code::kNotFound;
    video_query_->Call(video_query_->GetVideoFormatParam, index, out_name, out_width, out_height);
    if (out_sixth != nullptr)
      *out_sixth = 0;
    return source_code::kOk;
  }
  // A name that is neither a camera reported now nor a video source gets kNotFound without any
  // plug-in call.
  if (engine_.table().FindVideo(name_or_device) == nullptr)
    return source_code::kNotFound;
  // Lets the plug-in enumerate its formats before one is asked for.
  GetVideoFormatNum(name_or_device);
  CSource* source = engine_.table().FindVideo(name_or_device);
  source->Call(source->GetVideoFormatParam, index, out_name, out_width, out_height);
  // The sixth output is optional and, when given, always set to 0.
  if (out_sixth != nullptr)
    *out_sixth = 0;
  return source_code::kOk;
}

}  // namespace velmora
