// Copyright the Velmora authors.
// Sorrin.so, the audio capture plug-in: the 59 exported functions (every name of the source
// plug-in contract but SetFlagAdjustCamFPS). They only check and translate arguments and call
// into the capture framework; the stubs give the fixed answers of a sound source.

#include <memory>

#include "base/tick_count.h"
#include "plugins/capture/audio_graph.h"
#include "plugins/capture/export_frame.h"
#include "plugins/capture/timestamp_marker.h"
#include "velmora_plugin.h"

namespace {

using capture::NoThrow;
using capture::NoThrowVoid;

// The instance record the engine holds as an opaque handle.
struct SorrinInstance {
  std::unique_ptr<capture::DSAudioCaptureDevice> device;
  std::unique_ptr<capture::DSAudioGraph> graph;
  std::u16string device_id;
  int32_t sample_rate = 44100;
  int32_t bits_per_sample = 16;
  int32_t channels = 2;
  int32_t fade1 = 2;
  int32_t fade2 = 0;
  std::atomic<bool> running{false};
};

SorrinInstance* Cast(void* inst) {
  return static_cast<SorrinInstance*>(inst);
}

capture::DSDeviceList& AudioDevices() {
  static auto* list = new capture::DSDeviceList(capture::DeviceCategory::kAudioInput);
  return *list;
}

void ResetModuleState() {
  AudioDevices().Clear();
  capture::ResetTimestampCounter();
}

capture::ModuleLifetime& Module() {
  static auto* module = new capture::ModuleLifetime(&ResetModuleState);
  return *module;
}

}  // namespace

extern "C" {

// ---- common frame ----

VELMORA_PLUGIN_EXPORT int32_t GetSourceType(void* /*inst*/) {
  return VELMORA_SOURCE_AUDIO;
}

VELMORA_PLUGIN_EXPORT void* CreateInstance(const VelmoraFileList* /*files*/) {
  return NoThrow<void*>(nullptr, [] {
    auto s = std::make_unique<SorrinInstance>();
    s->device = std::make_unique<capture::DSAudioCaptureDevice>();
    s->graph = std::make_unique<capture::DSAudioGraph>();
    Module().InstanceCreated();
    return static_cast<void*>(s.release());
  });
}

VELMORA_PLUGIN_EXPORT void Destroy(void* inst) {
  NoThrowVoid([&] {
    std::unique_ptr<SorrinInstance> s(Cast(inst));
    if (!s)
      return;
    s->graph.reset();  // the graph (and its streaming thread) before the device object
    s.reset();
    Module().InstanceDestroyed();
  });
}

VELMORA_PLUGIN_EXPORT bool Start(void* inst) {
  return inst != nullptr && NoThrow(false, [&] { return capture::StartInstance(Cast(inst)); });
}

VELMORA_PLUGIN_EXPORT void Stop(void* inst) {
  if (inst != nullptr)
    NoThrowVoid([&] { capture::StopInstance(Cast(inst)); });
}

VELMORA_PLUGIN_EXPORT bool IsRunning(void* inst) {
  return inst != nullptr && Cast(inst)->running.load();
}

// The plug-in never hands the host a block of its own, so there is nothing to free.
VELMORA_PLUGIN_EXPORT void DeleteMemory(int32_t /*flag*/, void* /*block*/) {}

VELMORA_PLUGIN_EXPORT bool IsFinished(void* inst) {
  return inst == nullptr || !Cast(inst)->running.load();
}

VELMORA_PLUGIN_EXPORT int32_t GetDuration(void* /*inst*/, const char16_t* /*name*/) {
  return -1;
}
VELMORA_PLUGIN_EXPORT bool IsPausable(void* /*inst*/, const char16_t* /*name*/) {
  return false;
}
VELMORA_PLUGIN_EXPORT void Pause(void* /*inst*/, const char16_t* /*name*/) {}
VELMORA_PLUGIN_EXPORT bool IsSeekable(void* /*inst*/, const char16_t* /*name*/) {
  return false;
}
VELMORA_PLUGIN_EXPORT int32_t GetTime(void* /*inst*/, const char16_t* /*name*/) {
  return -1;
}
VELMORA_PLUGIN_EXPORT void SetTime(void* /*inst*/, const char16_t* /*name*/, int32_t /*time*/) {}
VELMORA_PLUGIN_EXPORT void AddSourceFile(void* /*inst*/, const char16_t* /*file*/) {}
VELMORA_PLUGIN_EXPORT void DeleteSourceFile(void* /*inst*/, const char16_t* /*file*/) {}
VELMORA_PLUGIN_EXPORT void GetPlayingFile(void* /*inst*/, char16_t* /*out*/) {}
VELMORA_PLUGIN_EXPORT void SetPlayingFile(void* /*inst*/, const char16_t* /*file*/) {}
VELMORA_PLUGIN_EXPORT void SetCycleType(void* /*inst*/, int32_t /*mode*/) {}

VELMORA_PLUGIN_EXPORT void SetTimestampFlag(void* inst, bool flag, const char16_t* path) {
  if (inst != nullptr)
    NoThrowVoid([&] { capture::SetTimestampFile(Cast(inst), flag, path); });
}

// ---- video: a microphone has none ----

VELMORA_PLUGIN_EXPORT int32_t GetVideoDeviceNum(void* /*inst*/) {
  return 0;
}
VELMORA_PLUGIN_EXPORT void GetVideoDeviceName(void* /*inst*/,
                                              int32_t /*index*/,
                                              char16_t* /*out_id*/,
                                              char16_t* /*out_name*/) {}
VELMORA_PLUGIN_EXPORT void SetVideoDevice(void* /*inst*/, const VelmoraDeviceId* /*id*/) {}
VELMORA_PLUGIN_EXPORT int32_t GetVideoFormatNum(void* /*inst*/) {
  return 0;
}
VELMORA_PLUGIN_EXPORT void GetVideoFormatParam(void* /*inst*/,
                                               int32_t /*index*/,
                                               char16_t* /*out_name*/,
                                               int32_t* /*out_width*/,
                                               int32_t* /*out_height*/) {}
VELMORA_PLUGIN_EXPORT void SetVideoFormat(void* /*inst*/,
                                          int32_t /*width*/,
                                          int32_t /*height*/,
                                          int32_t /*rate*/) {}
VELMORA_PLUGIN_EXPORT void GetVideoFormat(void* /*inst*/,
                                          int32_t* /*width*/,
                                          int32_t* /*height*/,
                                          int32_t* /*rate*/) {}
VELMORA_PLUGIN_EXPORT int32_t GetVideoLayerType(void* /*inst*/) {
  return 0;
}
VELMORA_PLUGIN_EXPORT void SetVideoLayerType(void* /*inst*/, int32_t /*layer*/, int32_t, float) {}
VELMORA_PLUGIN_EXPORT void SetVideoFadeParam(void* /*inst*/, int32_t, int32_t) {}
VELMORA_PLUGIN_EXPORT void GetVideoFadeParam(void* /*inst*/, int32_t*, int32_t*) {}
VELMORA_PLUGIN_EXPORT void SetVideoMixParam(void* /*inst*/, int32_t, float) {}
VELMORA_PLUGIN_EXPORT void GetVideoMixParam(void* /*inst*/, int32_t*, float*) {}
VELMORA_PLUGIN_EXPORT bool GetOneImage(void* /*inst*/,
                                       uint32_t*,
                                       int32_t*,
                                       uint8_t**,
                                       int32_t*,
                                       uint32_t) {
  return false;
}
VELMORA_PLUGIN_EXPORT bool GetDisplayImage(void* /*inst*/,
                                           uint32_t*,
                                           int32_t*,
                                           uint8_t**,
                                           int32_t*,
                                           uint32_t) {
  return false;
}
VELMORA_PLUGIN_EXPORT void SetScreenCoordinate(void* /*inst*/,
                                               int32_t,
                                               int32_t,
                                               int32_t,
                                               int32_t,
                                               int32_t) {}
VELMORA_PLUGIN_EXPORT void SetVideoMirrorReverse(void* /*inst*/, bool /*mirror*/) {}
VELMORA_PLUGIN_EXPORT int32_t GetSubtitleNum(void* /*inst*/) {
  return 0;
}
VELMORA_PLUGIN_EXPORT void GetSubtitleName(void* /*inst*/, int32_t /*index*/, char16_t* /*out*/) {}
VELMORA_PLUGIN_EXPORT void SetSubtitle(void* /*inst*/, int32_t /*index*/) {}
VELMORA_PLUGIN_EXPORT void GetVideoColorInterface(void* /*inst*/, int32_t /*value*/) {}
VELMORA_PLUGIN_EXPORT void SetVideoStopCallback(void* /*inst*/,
                                                VelmoraVideoStopCallback /*callback*/) {}
VELMORA_PLUGIN_EXPORT void DispatchStopCallback(void* /*inst*/) {}
VELMORA_PLUGIN_EXPORT bool GetVideoColorSetting(void* /*inst*/,
                                                void** /*buffer*/,
                                                int32_t* /*size*/) {
  return false;
}
VELMORA_PLUGIN_EXPORT bool SetVideoColorSetting(void* /*inst*/,
                                                const void* /*record*/,
                                                int32_t /*size*/) {
  return false;
}

// ---- audio ----

VELMORA_PLUGIN_EXPORT int32_t GetAudioDeviceNum(void* /*inst*/) {
  return NoThrow<int32_t>(0, [] { return AudioDevices().Count(); });
}

VELMORA_PLUGIN_EXPORT void GetAudioDeviceName(void* /*inst*/,
                                              int32_t index,
                                              char16_t* out_id,
                                              char16_t* out_name) {
  if (out_id == nullptr || out_name == nullptr)
    return;
  NoThrowVoid([&] {
    std::u16string id, name;
    if (AudioDevices().Entry(index, &id, &name))
      capture::CopyDeviceEntry(id, name, out_id, out_name);
  });
}

// The first device in the system's enumeration order, enumerated afresh; the device list is
// not touched.
VELMORA_PLUGIN_EXPORT bool GetDefaultAudioDeviceName(void* /*inst*/,
                                                     char16_t* out_id,
                                                     char16_t* out_name) {
  if (out_id == nullptr || out_name == nullptr)
    return false;
  return NoThrow(false, [&] {
    std::vector<capture::DeviceEntry> devices =
        capture::EnumerateDevices(capture::DeviceCategory::kAudioInput);
    if (devices.empty())
      return false;
    capture::CopyDeviceEntry(devices.front().id, devices.front().name, out_id, out_name);
    return true;
  });
}

VELMORA_PLUGIN_EXPORT void SetAudioDevice(void* inst, const VelmoraDeviceId* id) {
  if (inst == nullptr || id == nullptr)
    return;
  NoThrowVoid([&] { capture::BindInstance(Cast(inst), id, capture::DeviceCategory::kAudioInput); });
}

VELMORA_PLUGIN_EXPORT void GetAudioFormat(void* inst,
                                          int32_t* sample_rate,
                                          int32_t* bits_per_sample,
                                          int32_t* channels) {
  const SorrinInstance* s = Cast(inst);
  if (s == nullptr)
    return;
  if (sample_rate != nullptr)
    *sample_rate = s->sample_rate;
  if (bits_per_sample != nullptr)
    *bits_per_sample = s->bits_per_sample;
  if (channels != nullptr)
    *channels = s->channels;
}

VELMORA_PLUGIN_EXPORT void SetAudioFormat(void* inst,
                                          int32_t sample_rate,
                                          int32_t bits_per_sample,
                                          int32_t channels) {
  SorrinInstance* s = Cast(inst);
  if (s == nullptr)
    return;
  s->sample_rate = sample_rate;
  s->bits_per_sample = bits_per_sample;
  s->channels = channels;
  s->device->sample_rate = static_cast<uint32_t>(sample_rate);
  s->device->bits_per_sample = static_cast<uint16_t>(bits_per_sample);
  s->device->channels = static_cast<uint16_t>(channels);
}

VELMORA_PLUGIN_EXPORT void SetAudioFadeParam(void* inst, int32_t value1, int32_t value2) {
  if (SorrinInstance* s = Cast(inst)) {
    s->fade1 = value1;
    s->fade2 = value2;
  }
}

VELMORA_PLUGIN_EXPORT void GetAudioFadeParam(void* inst, int32_t* value1, int32_t* value2) {
  if (SorrinInstance* s = Cast(inst)) {
    if (value1 != nullptr)
      *value1 = s->fade1;
    if (value2 != nullptr)
      *value2 = s->fade2;
  }
}

VELMORA_PLUGIN_EXPORT bool GetAudioBuffer(void* inst,
                                          uint32_t* timestamp,
                                          uint8_t** buffer,
                                          int32_t* size,
                                          uint32_t max_age_ms) {
  SorrinInstance* s = Cast(inst);
  if (s == nullptr || timestamp == nullptr || buffer == nullptr || size == nullptr ||
      !s->running.load())
    return false;
  const uint32_t now = base::TickCount();
  return s->graph->audio_callback().TakeBuffer(now, timestamp, *buffer, size, max_age_ms);
}

VELMORA_PLUGIN_EXPORT int32_t GetAudioTrackNum(void* inst) {
  return inst != nullptr ? Cast(inst)->channels : -1;
}
VELMORA_PLUGIN_EXPORT void GetAudioTrackName(void* /*inst*/, int32_t /*index*/, char16_t* /*out*/) {
}
VELMORA_PLUGIN_EXPORT void SetAudioTrack(void* /*inst*/, int32_t /*index*/) {}
VELMORA_PLUGIN_EXPORT int32_t GetAudioVolume(void* /*inst*/) {
  return 100;
}
VELMORA_PLUGIN_EXPORT void SetAudioVolume(void* /*inst*/, int32_t /*volume*/) {}

}  // extern "C"
