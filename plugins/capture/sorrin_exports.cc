// Copyright the Velmora authors.
// Sorrin.so, the audio capture plug-in: with the frame of export_frame.h and stub_exports.cc, the
// 59 exported functions (every name of the source plug-in contract but SetFlagAdjustCamFPS). They
// only check and translate arguments and call into the capture framework; the stubs give the fixed
// answers of a sound source.

#include <memory>

#include "base/tick_count.h"
#include "plugins/capture/audio_graph.h"
#include "plugins/capture/export_frame.h"
#include "plugins/capture/export_signatures.h"
#include "plugins/capture/stub_exports.h"
#include "plugins/capture/timestamp_marker.h"
#include "velmora_plugin.h"

namespace {

using base::Guarded;

// The instance record the engine holds as an opaque handle.
struct SorrinInstance {
  std::unique_ptr<capture::DSAudioCaptureDevice> device =
      std::make_unique<capture::DSAudioCaptureDevice>();
  std::unique_ptr<capture::DSAudioGraph> graph = std::make_unique<capture::DSAudioGraph>();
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

capture::DeviceList& AudioDevices() {
  static auto* list = new capture::DeviceList(capture::DeviceCategory::kAudioInput);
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

CAPTURE_FRAME_EXPORTS(SorrinInstance, VELMORA_SOURCE_AUDIO, Module())

// A null handle counts as finished (the camera plug-in answers a null handle the other way).
VELMORA_PLUGIN_EXPORT bool IsFinished(void* inst) {
  return inst == nullptr || !Cast(inst)->running.load();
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
VELMORA_PLUGIN_EXPORT void GetVideoColorInterface(void* /*inst*/, int32_t /*value*/) {}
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
  return capture::DeviceCount(AudioDevices());
}

VELMORA_PLUGIN_EXPORT void GetAudioDeviceName(void* /*inst*/,
                                              int32_t index,
                                              char16_t* out_id,
                                              char16_t* out_name) {
  capture::DeviceName(AudioDevices(), index, out_id, out_name);
}

// The first device in the system's enumeration order, enumerated afresh; the device list is
// not touched.
VELMORA_PLUGIN_EXPORT bool GetDefaultAudioDeviceName(void* /*inst*/,
                                                     char16_t* out_id,
                                                     char16_t* out_name) {
  if (out_id == nullptr || out_name == nullptr)
    return false;
  return Guarded(false, [&] {
    std::vector<capture::DeviceEntry> devices =
        capture::EnumerateDevices(capture::DeviceCategory::kAudioInput);
    if (devices.empty())
      return false;
    capture::CopyDeviceEntry(devices.front().id, devices.front().name, out_id, out_name);
    return true;
  });
}

VELMORA_PLUGIN_EXPORT void SetAudioDevice(void* inst, const VelmoraDeviceId* id) {
  capture::SetDevice<SorrinInstance>(inst, id, capture::DeviceCategory::kAudioInput);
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
  capture::SetFadeParam<SorrinInstance>(inst, value1, value2);
}

VELMORA_PLUGIN_EXPORT void GetAudioFadeParam(void* inst, int32_t* value1, int32_t* value2) {
  capture::GetFadeParam<SorrinInstance>(inst, value1, value2);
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
  return s->graph->block_store().blocks().TakeBuffer(now, timestamp, *buffer, size, max_age_ms);
}

VELMORA_PLUGIN_EXPORT int32_t GetAudioTrackNum(void* inst) {
  return inst != nullptr ? Cast(inst)->channels : -1;
}
VELMORA_PLUGIN_EXPORT int32_t GetAudioVolume(void* /*inst*/) {
  return 100;
}

}  // extern "C"

// Every export against the contract's signature; SetFlagAdjustCamFPS is the one name this plug-in
// does not implement.
CAPTURE_NOT_EXPORTED(SetFlagAdjustCamFPS)
CAPTURE_ASSERT_EXPORT_SIGNATURES()
