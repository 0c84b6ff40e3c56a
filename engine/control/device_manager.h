// Copyright the Velmora authors.
// velmora::DeviceManager: the capture devices the camera and audio capture plug-ins list, for the
// device exports of velmora_engine.h (codes as documented there). It owns one query source per
// plug-in, loaded afresh on every device count so the plug-in enumerates again, and the device
// tables (device id -> friendly name) the names and the capture adders read. The format queries
// of a device or of a video source by name live here too. Host thread only.

#ifndef ENGINE_CONTROL_DEVICE_MANAGER_H_
#define ENGINE_CONTROL_DEVICE_MANAGER_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "engine/sources/plugin_files.h"
#include "engine/sources/source.h"

namespace velmora {

class Engine;

class DeviceManager {
 public:
  using DeviceTable = std::map<std::u16string, std::u16string>;

  explicit DeviceManager(Engine& engine);
  ~DeviceManager();
  DeviceManager(const DeviceManager&) = delete;
  DeviceManager& operator=(const DeviceManager&) = delete;

  int32_t GetVideoDeviceNum();
  const char16_t* GetVideoDeviceName(int32_t index);
  int32_t GetAudioDeviceNum();
  const char16_t* GetAudioDeviceName(int32_t index);
  const char16_t* GetDefaultAudioDeviceName();
  int32_t GetVideoFormatNum(const char16_t* name_or_device);
  int32_t GetVideoFormat(const char16_t* name_or_device,
                         int32_t index,
                         char16_t* out_name,
                         int32_t* out_width,
                         int32_t* out_height,
                         int32_t* out_sixth);

  // The id of the device of |kind| (kCamera or kAudioCapture) whose friendly name is |name|; the
  // last match in id order wins. Fills the device table first when it is empty. False when no
  // device has that name.
  bool FindDeviceId(PluginKind kind, const std::u16string& name, std::u16string* id);
  // "\"A\", \"B\"": the friendly names of the devices of |kind| in the table, for a message.
  std::string KnownDeviceNames(PluginKind kind) const;

  // Deletes both query sources (Terminate).
  void DropQuerySources();

  DeviceTable& video_devices() { return video_devices_; }
  DeviceTable& audio_devices() { return audio_devices_; }
  const std::u16string& default_audio_device_id() const { return default_audio_device_id_; }
  CSource* video_query() const { return video_query_.get(); }
  CSource* audio_query() const { return audio_query_.get(); }

 private:
  // Loads the query source of |kind| afresh; false (the query source gone) when it cannot be
  // loaded.
  bool ReloadQuerySource(PluginKind kind);
  std::unique_ptr<CSource>& QuerySource(PluginKind kind) {
    return kind == PluginKind::kCamera ? video_query_ : audio_query_;
  }
  DeviceTable& Devices(PluginKind kind) {
    return kind == PluginKind::kCamera ? video_devices_ : audio_devices_;
  }
  int32_t DeviceNum(PluginKind kind);
  const char16_t* DeviceName(PluginKind kind, int32_t index);
  // True when |name| equals the friendly name of a video device the plug-in reports now
  // (reloading the query source, as the device count does).
  bool IsVideoDeviceName(const std::u16string& name);
  // Selects the video device named |name| on the video query source.
  bool SelectQueryDevice(const std::u16string& name);

  Engine& engine_;
  std::unique_ptr<CSource> video_query_;
  std::unique_ptr<CSource> audio_query_;
  DeviceTable video_devices_;
  DeviceTable audio_devices_;
  std::u16string default_audio_device_id_;
  std::u16string default_audio_device_name_;
};

}  // namespace velmora

#endif  // ENGINE_CONTROL_DEVICE_MANAGER_H_
