// Copyright the Velmora authors.
// Adding and removing sources.

#include <cstdio>
#include <new>
#include <optional>
#include <string>

#include "base/log.h"
#include "base/utf16.h"
#include "engine/control/engine_state.h"
#include "engine/control/pipeline_control.h"
#include "engine/control/source_manager.h"
#include "engine/sources/plugin_files.h"
#include "engine/sources/source.h"

namespace velmora {

namespace {

using SourceTable = std::map<std::u16string, CSource*>;

const VelmoraFileList kEmptyList{nullptr, 0};

bool Contains(const SourceTable& table, const char16_t* name) {
  return table.find(name) != table.end();
}

// Result of creating a source from a plug-in file.
enum class Made { kOk, kNoMemory, kLoadFailed };

// Allocates a CSource and loads |kind|'s plug-in with |item| as the one element of the creation
// list (no element when |item| is null). |*out| is set only on success.
Made MakeSource(PluginKind kind,
                const char16_t* item,
                CSource** out,
                std::string* load_error = nullptr) {
  auto* source = new (std::nothrow) CSource();
  if (source == nullptr)
    return Made::kNoMemory;
  const char16_t* items[] = {item};
  const VelmoraFileList list{items, 1};
  if (!source->Load(PluginFile(kind), item != nullptr ? &list : &kEmptyList)) {
    if (load_error != nullptr)
      *load_error = source->load_error();
    delete source;
    return Made::kLoadFailed;
  }
  *out = source;
  return Made::kOk;
}

// Takes |name| out of |table| and returns its source (null when absent).
CSource* Take(SourceTable& table, const char16_t* name) {
  auto it = table.find(name);
  if (it == table.end())
    return nullptr;
  CSource* source = it->second;
  table.erase(it);
  return source;
}

void StopIfRunning(CSource* source) {
  if (source != nullptr && source->Call(source->IsRunning))
    source->Call(source->Stop);
}

// The device id whose friendly name equals |name|; the last match in id order wins. Empty when
// none matches.
bool FindDeviceId(const std::map<std::u16string, std::u16string>& devices,
                  const std::u16string& name,
                  std::u16string* id) {
  bool found = false;
  for (const auto& [device_id, friendly] : devices) {
    if (friendly == name) {
      *id = device_id;
      found = true;
    }
  }
  return found;
}

// AddVideoTavlin / AddVideoNetSource / AddAudioNetSource: a media source kept only when its type
// has |wanted_bit|. Codes: |no_memory|, |load_failed|, |type_zero|.
int32_t AddMediaSource(SourceTable& table,
                       const char16_t* name,
                       int32_t wanted_bit,
                       int32_t no_memory,
                       int32_t load_failed,
                       int32_t type_zero) {
  if (Contains(table, name))
    return 0;
  CSource* source = nullptr;
  switch (MakeSource(PluginKind::kMedia, name, &source)) {
    case Made::kNoMemory:
      return no_memory;
    case Made::kLoadFailed:
      return load_failed;
    case Made::kOk:
      break;
  }
  const int32_t type = source->SourceType();
  if (type == 0) {
    delete source;
    return type_zero;
  }
  if ((type & wanted_bit) == 0) {
    // A file without the wanted kind of content is not an error, but the engine has no use for
    // the source: it is destroyed rather than left loaded without an owner.
    delete source;
    return 0;
  }
  table[name] = source;
  return 0;
}

// AddVideoImageSource / AddMervex / AddAudioTavlin / AddYsolde: one source per name in |table|,
// each call adds |file| to its list. Codes: |no_memory|, |load_failed|, and |type_zero| for a
// new source of type 0 when given (the sound adders do not look at the type).
int32_t AddFileListSource(SourceTable& table,
                          PluginKind kind,
                          const char16_t* name,
                          const char16_t* file,
                          int32_t no_memory,
                          int32_t load_failed,
                          std::optional<int32_t> type_zero) {
  auto it = table.find(name);
  CSource* source = it != table.end() ? it->second : nullptr;
  if (it == table.end()) {
    switch (MakeSource(kind, file, &source)) {
      case Made::kNoMemory:
        return no_memory;
      case Made::kLoadFailed:
        return load_failed;
      case Made::kOk:
        break;
    }
    if (type_zero.has_value() && source->SourceType() == 0) {
      delete source;
      return *type_zero;
    }
    table[name] = source;
  }
  if (source != nullptr)
    source->Call(source->AddSourceFile, file);
  return 0;
}

// AddVideoCaptureSource / AddSorrin: a |kind| capture source bound to the device whose friendly
// name is |name|, kept in |table|. The engine's device table |devices| is filled through
// |device_num| and |device_name| first when it is empty; |configure| binds and formats the new
// source. Codes: -1 (null name or no such device), -2 (no memory), -3 (load failed).
template <typename Configure>
int32_t AddCaptureSource(PluginKind kind,
                         SourceTable& table,
                         const std::map<std::u16string, std::u16string>& devices,
                         int32_t (*device_num)(),
                         const char16_t* (*device_name)(int32_t),
                         const char16_t* name,
                         Configure configure) {
  if (name == nullptr)
    return -1;
  if (Contains(table, name))
    return 0;
  if (devices.empty()) {
    const int32_t count = device_num();
    for (int32_t index = 0; index < count; ++index)
      device_name(index);
  }
  std::u16string id;
  if (!FindDeviceId(devices, name, &id)) {
    std::string known;
    for (const auto& [device_id, friendly] : devices)
      known += (known.empty() ? "\"" : ", \"") + base::UTF16ToUTF8(friendly) + "\"";
    base::Log(base::kLogError, "engine",
              std::string("no ") + (kind == PluginKind::kCamera ? "camera" : "microphone") +
                  " named \"" + base::UTF16ToUTF8(name) + "\"; " +
                  (known.empty() ? "the plug-in " + PluginFile(kind) + " lists no device"
                                 : "devices: " + known));
    return -1;
  }
  CSource* source = nullptr;
  switch (MakeSource(kind, nullptr, &source)) {
    case Made::kNoMemory:
      return -2;
    case Made::kLoadFailed:
      return -3;
    case Made::kOk:
      break;
  }
  const VelmoraDeviceId device{id.c_str(), static_cast<int32_t>(id.size())};
  configure(source, &device);
  table[name] = source;
  return 0;
}

}  // namespace

// ---- adding ----

int32_t AddVideoCaptureSource(const char16_t* name) {
  EngineState& engine = Engine();
  return AddCaptureSource(
      PluginKind::kCamera, engine.video_sources, engine.video_devices, &GetVideoDeviceNum,
      &GetVideoDeviceName, name, [&](CSource* source, const VelmoraDeviceId* device) {
        source->Call(source->SetVideoDevice, device);
        source->Call(source->SetVideoFormat, engine.output_width, engine.output_height,
                     engine.frame_rate);
        source->Call(source->SetFlagAdjustCamFPS, engine.adjust_cam_fps, engine.adjust_cam_rate);
      });
}

int32_t AddSorrin(const char16_t* name) {
  EngineState& engine = Engine();
  return AddCaptureSource(PluginKind::kAudioCapture, engine.audio_sources, engine.audio_devices,
                          &GetAudioDeviceNum, &GetAudioDeviceName, name,
                          [&](CSource* source, const VelmoraDeviceId* device) {
                            source->Call(source->SetAudioDevice, device);
                            source->Call(source->SetAudioFormat, engine.sample_rate,
                                         engine.bits_per_sample, engine.channels);
                          });
}

int32_t AddVideoScreenSource(const char16_t* name,
                             int32_t a,
                             int32_t b,
                             int32_t c,
                             int32_t d,
                             int32_t e) {
  if (name == nullptr)
    return -1;
  EngineState& engine = Engine();
  if (Contains(engine.video_sources, name))
    return 0;
  CSource* source = nullptr;
  std::string error;
  switch (MakeSource(PluginKind::kScreen, nullptr, &source, &error)) {
    case Made::kNoMemory:
      return -1;
    case Made::kLoadFailed:
      // The engine's only output: hosts log this line when the screen plug-in is missing.
      std::fputs(("failed error is " + error + "\n").c_str(), stdout);
      std::fflush(stdout);
      return -2;
    case Made::kOk:
      break;
  }
  source->Call(source->SetVideoFormat, engine.output_width, engine.output_height, 24);
  source->Call(source->SetScreenCoordinate, a, b, c, d, e);
  engine.video_sources[name] = source;
  return 0;
}

int32_t AddVideoTavlin(const char16_t* name) {
  if (name == nullptr)
    return -1;
  return AddMediaSource(Engine().video_sources, name, VELMORA_SOURCE_VIDEO, -2, -3, -4);
}

int32_t AddVideoNetSource(const char16_t* name) {
  return AddVideoTavlin(name);
}

int32_t AddAudioNetSource(const char16_t* name) {
  if (name == nullptr)
    return -1;
  return AddMediaSource(Engine().audio_sources, name, VELMORA_SOURCE_AUDIO, -1, -2, -3);
}

int32_t AddVideoImageSource(const char16_t* name, const char16_t* file) {
  if (name == nullptr || file == nullptr)
    return -1;
  return AddFileListSource(Engine().video_sources, PluginKind::kImage, name, file, -2, -3, -4);
}

int32_t AddMervex(const char16_t* name, const char16_t* file) {
  if (name == nullptr || file == nullptr)
    return -1;
  return AddFileListSource(Engine().video_sources, PluginKind::kEffect, name, file, -2, -3, -4);
}

int32_t AddAudioTavlin(const char16_t* name, const char16_t* file) {
  if (name == nullptr || file == nullptr)
    return -1;
  return AddFileListSource(Engine().audio_sources, PluginKind::kMusic, name, file, -1, -2,
                           std::nullopt);
}

int32_t AddYsolde(const char16_t* name, const char16_t* file) {
  if (name == nullptr || file == nullptr)
    return -1;
  return AddFileListSource(Engine().audio_sources, PluginKind::kAudioEffect, name, file, -1, -2,
                           std::nullopt);
}

// ---- removing ----

int32_t DeleteVideoSource(const char16_t* name) {
  if (name == nullptr)
    return 0;
  LayoutUnsetVideo(name, -1);
  CSource* source = Take(Engine().video_sources, name);
  StopIfRunning(source);
  delete source;
  return 0;
}

int32_t DeleteScreenSource(const char16_t* name) {
  if (name == nullptr)
    return 0;
  LayoutUnsetVideo(name, -1);
  EngineState& engine = Engine();
  CSource* source = Take(engine.video_sources, name);
  StopIfRunning(source);
  if (source != nullptr)
    engine.forgotten_screen_sources.push_back(source);
  return 0;
}

int32_t DeleteAudioSource(const char16_t* name) {
  EngineState& engine = Engine();
  if (name == nullptr || !Contains(engine.audio_sources, name))
    return -1;
  CSource* source = engine.audio_sources[name];
  MixRemoveSource(source);
  StopIfRunning(source);
  engine.audio_sources.erase(name);
  delete source;
  return 0;
}

int32_t DeleteVideoImageSource(const char16_t* name, const char16_t* file) {
  if (file == nullptr)
    return 0;
  if (CSource* source = FindVideoSource(name))
    source->Call(source->DeleteSourceFile, file);
  return 0;
}

int32_t DeleteAudioFile(const char16_t* name, const char16_t* file) {
  const SourceTable& audio = Engine().audio_sources;
  if (name == nullptr || file == nullptr)
    return -1;
  auto it = audio.find(name);
  if (it == audio.end())
    return -1;
  if (it->second == nullptr)
    return -2;
  it->second->Call(it->second->DeleteSourceFile, file);
  return 0;
}

}  // namespace velmora
