// Copyright the Velmora authors.
// Capture devices and formats: the device query sources, the device tables and format queries.

#include <memory>
#include <new>
#include <string>

#include "base/log.h"
#include "engine/control/engine_state.h"
#include "engine/control/source_manager.h"
#include "engine/sources/plugin_files.h"
#include "engine/sources/source.h"

namespace velmora {

namespace {

using DeviceTable = std::map<std::u16string, std::u16string>;

const VelmoraFileList kEmptyList{nullptr, 0};
constexpr int kText = VELMORA_DEVICE_TEXT_CAPACITY;

// Recreates the query source's plug-in instance so that the plug-in enumerates afresh. Returns
// false (and leaves |*query| null) when the plug-in cannot be loaded.
bool ReloadQuerySource(std::unique_ptr<CSource>* query, PluginKind kind) {
  if (*query != nullptr)
    (*query)->Unload();
  else
    query->reset(new (std::nothrow) CSource());
  if (*query == nullptr)
    return false;
  if (!(*query)->Load(PluginFile(kind), &kEmptyList)) {
    query->reset();
    return false;
  }
  return true;
}

// A plug-in that loaded but lists nothing: told apart from one that did not load (which the
// loader logs as an error).
void LogNoDevice(PluginKind kind) {
  base::Log(base::kLogInfo, "engine",
            "the plug-in " + PluginFile(kind) + " lists no " +
                (kind == PluginKind::kCamera ? "camera" : "microphone") +
                " (VELMORA_VIRTUAL_DEVICES=1 adds a virtual one)");
}

// Stores what the plug-in wrote for one device and returns the stored name. Both buffers start
// zeroed, so an index the plug-in does not fill leaves an empty id: nothing is stored and the
// result is null rather than stale text.
const char16_t* StoreDevice(DeviceTable* table, char16_t* id, char16_t* name) {
  id[kText - 1] = 0;
  name[kText - 1] = 0;
  if (id[0] == 0)
    return nullptr;
  std::u16string& stored = (*table)[std::u16string(id)];
  stored = name;
  return stored.c_str();
}

// Fills the video device table when it is empty.
void FillVideoDevicesIfEmpty() {
  if (!Engine().video_devices.empty())
    return;
  const int32_t count = GetVideoDeviceNum();
  for (int32_t index = 0; index < count; ++index)
    GetVideoDeviceName(index);
}

// True when |name| equals the friendly name of one of the video devices the plug-in reports
// now (reloading the query source, as the device count does).
bool IsVideoDeviceName(const std::u16string& name) {
  const int32_t count = GetVideoDeviceNum();
  for (int32_t index = 0; index < count; ++index) {
    const char16_t* device = GetVideoDeviceName(index);
    if (device != nullptr && name == device)
      return true;
  }
  return false;
}

// Selects the device whose friendly name is |name| (last match in id order) on the video query
// source. False when no device has that name or the query source is gone.
bool SelectQueryDevice(const std::u16string& name) {
  FillVideoDevicesIfEmpty();
  EngineState& engine = Engine();
  std::u16string id;
  bool found = false;
  for (const auto& [device_id, friendly] : engine.video_devices) {
    if (friendly == name) {
      id = device_id;
      found = true;
    }
  }
  CSource* query = engine.video_device_query.get();
  if (!found || query == nullptr)
    return false;
  const VelmoraDeviceId device{id.c_str(), static_cast<int32_t>(id.size())};
  query->Call(query->SetVideoDevice, &device);
  return true;
}

}  // namespace

int32_t GetVideoDeviceNum() {
  std::unique_ptr<CSource>* query = &Engine().video_device_query;
  if (!ReloadQuerySource(query, PluginKind::kCamera))
    return 0;
  const int32_t count = (*query)->Call((*query)->GetVideoDeviceNum);
  if (count <= 0)
    LogNoDevice(PluginKind::kCamera);
  return count;
}

int32_t GetAudioDeviceNum() {
  std::unique_ptr<CSource>* query = &Engine().audio_device_query;
  if (!ReloadQuerySource(query, PluginKind::kAudioCapture))
    return 0;
  const int32_t count = (*query)->Call((*query)->GetAudioDeviceNum);
  if (count <= 0)
    LogNoDevice(PluginKind::kAudioCapture);
  return count;
}

const char16_t* GetVideoDeviceName(int32_t index) {
  EngineState& engine = Engine();
  if (engine.video_device_query == nullptr)
    GetVideoDeviceNum();
  CSource* query = engine.video_device_query.get();
  if (query == nullptr)
    return nullptr;
  char16_t id[kText] = {};
  char16_t name[kText] = {};
  query->Call(query->GetVideoDeviceName, index, id, name);
  return StoreDevice(&engine.video_devices, id, name);
}

const char16_t* GetAudioDeviceName(int32_t index) {
  EngineState& engine = Engine();
  if (engine.audio_device_query == nullptr)
    GetAudioDeviceNum();
  CSource* query = engine.audio_device_query.get();
  if (query == nullptr)
    return nullptr;
  char16_t id[kText] = {};
  char16_t name[kText] = {};
  query->Call(query->GetAudioDeviceName, index, id, name);
  return StoreDevice(&engine.audio_devices, id, name);
}

const char16_t* GetDefaultAudioDeviceName() {
  EngineState& engine = Engine();
  if (engine.audio_device_query == nullptr &&
      !ReloadQuerySource(&engine.audio_device_query, PluginKind::kAudioCapture))
    return nullptr;
  CSource* query = engine.audio_device_query.get();
  char16_t id[kText] = {};
  char16_t name[kText] = {};
  if (!query->Call(query->GetDefaultAudioDeviceName, id, name))
    return nullptr;
  id[kText - 1] = 0;
  name[kText - 1] = 0;
  engine.default_audio_device_id = id;
  engine.default_audio_device_name = name;
  return engine.default_audio_device_name.c_str();
}

int32_t GetVideoFormatNum(const char16_t* name_or_device) {
  if (name_or_device == nullptr)
    return -1;
  if (IsVideoDeviceName(name_or_device)) {
    if (!SelectQueryDevice(name_or_device))
      return -1;
    CSource* query = Engine().video_device_query.get();
    return query->Call(query->GetVideoFormatNum);
  }
  CSource* source = FindVideoSource(name_or_device);
  if (source == nullptr)
    return -1;
  return source->Call(source->GetVideoFormatNum);
}

int32_t GetVideoFormat(const char16_t* name_or_device,
                       int32_t index,
                       char16_t* out_name,
                       int32_t* out_width,
                       int32_t* out_height,
                       int32_t* out_sixth) {
  if (name_or_device == nullptr || out_name == nullptr || out_width == nullptr ||
      out_height == nullptr)
    return -1;
  if (IsVideoDeviceName(name_or_device)) {
    if (!SelectQueryDevice(name_or_device))
      return -1;
    CSource* query = Engine().video_device_query.get();
    query->Call(query->GetVideoFormatParam, index, out_name, out_width, out_height);
    if (out_sixth != nullptr)
      *out_sixth = 0;
    return 0;
  }
  if (FindVideoSource(name_or_device) == nullptr)
    return -1;
  // Lets the plug-in enumerate its formats before one is asked for.
  GetVideoFormatNum(name_or_device);
  CSource* source = FindVideoSource(name_or_device);
  source->Call(source->GetVideoFormatParam, index, out_name, out_width, out_height);
  if (out_sixth != nullptr)
    *out_sixth = 0;
  return 0;
}

}  // namespace velmora
