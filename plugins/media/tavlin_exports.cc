// Copyright the Velmora authors.
// Tavlin.so: media files and network streams. Each export translates its arguments and calls
// the media::CTavlinSource behind the handle; a null handle or pointer gets the failure result.
// Times are milliseconds; GetDuration and GetTime answer -1 when unknown (a live stream).

#include <memory>

#include "base/export_guard.h"
#include "base/tick_count.h"
#include "base/utf16.h"
#include "plugins/media/tavlin_source.h"
#include "velmora_plugin.h"

namespace {

media::CTavlinSource* Cast(void* inst) {
  return static_cast<media::CTavlinSource*>(inst);
}

}  // namespace

extern "C" {

VELMORA_PLUGIN_EXPORT int32_t GetSourceType(void* inst) {
  return inst != nullptr ? Cast(inst)->type() : 0;
}

// The creation list's one element is the path or address; the media is opened here.
VELMORA_PLUGIN_EXPORT void* CreateInstance(const VelmoraFileList* files) {
  if (files == nullptr || files->count < 1 || files->items == nullptr || files->items[0] == nullptr)
    return nullptr;
  return base::Guarded(static_cast<void*>(nullptr), [&]() -> void* {
    std::string text;
    if (!base::UTF16ToUTF8(base::U16View(files->items[0]), &text))
      return nullptr;
    return media::CTavlinSource::Create(text).release();
  });
}

VELMORA_PLUGIN_EXPORT void Destroy(void* inst) {
  base::GuardedVoid([&] { delete Cast(inst); });
}

VELMORA_PLUGIN_EXPORT bool Start(void* inst) {
  return inst != nullptr && base::Guarded(false, [&] { return Cast(inst)->Start(); });
}

VELMORA_PLUGIN_EXPORT void Stop(void* inst) {
  if (inst != nullptr)
    base::GuardedVoid([&] { Cast(inst)->Stop(); });
}

VELMORA_PLUGIN_EXPORT bool IsRunning(void* inst) {
  return inst != nullptr && Cast(inst)->running();
}

VELMORA_PLUGIN_EXPORT bool IsFinished(void* inst) {
  return inst != nullptr && Cast(inst)->finished();
}

VELMORA_PLUGIN_EXPORT int32_t GetDuration(void* inst, const char16_t* /*name*/) {
  return inst != nullptr ? base::Guarded(-1, [&] { return Cast(inst)->DurationMs(); }) : -1;
}

VELMORA_PLUGIN_EXPORT bool IsPausable(void* inst, const char16_t* /*name*/) {
  return inst != nullptr && Cast(inst)->Pausable();
}

// Pauses a playing source, or plays a paused one on.
VELMORA_PLUGIN_EXPORT void Pause(void* inst, const char16_t* /*name*/) {
  if (inst != nullptr)
    base::GuardedVoid([&] { Cast(inst)->TogglePause(); });
}

VELMORA_PLUGIN_EXPORT bool IsSeekable(void* inst, const char16_t* /*name*/) {
  return inst != nullptr && base::Guarded(false, [&] { return Cast(inst)->Seekable(); });
}

VELMORA_PLUGIN_EXPORT int32_t GetTime(void* inst, const char16_t* /*name*/) {
  return inst != nullptr ? base::Guarded(-1, [&] { return Cast(inst)->TimeMs(); }) : -1;
}

VELMORA_PLUGIN_EXPORT void SetTime(void* inst, const char16_t* /*name*/, int32_t time) {
  if (inst != nullptr)
    base::GuardedVoid([&] { Cast(inst)->SetTimeMs(time); });
}

VELMORA_PLUGIN_EXPORT void SetVideoFormat(void* inst, int32_t width, int32_t height, int32_t rate) {
  if (inst != nullptr)
    base::GuardedVoid([&] { Cast(inst)->SetVideoFormat(width, height, rate); });
}

VELMORA_PLUGIN_EXPORT void GetVideoFormat(void* inst,
                                          int32_t* width,
                                          int32_t* height,
                                          int32_t* rate) {
  if (inst != nullptr)
    Cast(inst)->pictures().GetFormat(width, height, rate);
}

VELMORA_PLUGIN_EXPORT int32_t GetVideoLayerType(void* inst) {
  return inst != nullptr ? Cast(inst)->pictures().layer()
                         : static_cast<int32_t>(VELMORA_LAYER_NONE);
}

VELMORA_PLUGIN_EXPORT void SetVideoLayerType(void* inst,
                                             int32_t layer,
                                             int32_t /*unused*/,
                                             float /*unused2*/) {
  if (inst != nullptr)
    Cast(inst)->pictures().set_layer(layer);
}

VELMORA_PLUGIN_EXPORT bool GetOneImage(void* inst,
                                       uint32_t* timestamp,
                                       int32_t* bits_per_pixel,
                                       uint8_t** buffer,
                                       int32_t* size,
                                       uint32_t max_age_ms) {
  return inst != nullptr && base::Guarded(false, [&] {
           return Cast(inst)->pictures().Pull(timestamp, bits_per_pixel, buffer, size, max_age_ms);
         });
}

// The host's preview reads the same pictures; the ring keeps each reader's place.
VELMORA_PLUGIN_EXPORT bool GetDisplayImage(void* inst,
                                           uint32_t* timestamp,
                                           int32_t* bits_per_pixel,
                                           uint8_t** buffer,
                                           int32_t* size,
                                           uint32_t max_age_ms) {
  return GetOneImage(inst, timestamp, bits_per_pixel, buffer, size, max_age_ms);
}

VELMORA_PLUGIN_EXPORT void SetVideoStopCallback(void* inst, VelmoraVideoStopCallback callback) {
  if (inst != nullptr)
    Cast(inst)->SetStopCallback(callback);
}

VELMORA_PLUGIN_EXPORT void DispatchStopCallback(void* inst) {
  if (inst != nullptr)
    Cast(inst)->DispatchStopCallback();
}

VELMORA_PLUGIN_EXPORT void GetAudioFormat(void* inst,
                                          int32_t* sample_rate,
                                          int32_t* bits_per_sample,
                                          int32_t* channels) {
  if (inst != nullptr)
    Cast(inst)->GetAudioFormat(sample_rate, bits_per_sample, channels);
}

VELMORA_PLUGIN_EXPORT void SetAudioFormat(void* inst,
                                          int32_t sample_rate,
                                          int32_t bits_per_sample,
                                          int32_t channels) {
  if (inst != nullptr)
    base::GuardedVoid([&] { Cast(inst)->SetAudioFormat(sample_rate, bits_per_sample, channels); });
}

VELMORA_PLUGIN_EXPORT bool GetAudioBuffer(void* inst,
                                          uint32_t* timestamp,
                                          uint8_t** buffer,
                                          int32_t* size,
                                          uint32_t max_age_ms) {
  if (inst == nullptr || timestamp == nullptr || buffer == nullptr || size == nullptr ||
      !Cast(inst)->running())
    return false;
  return Cast(inst)->sound().TakeBuffer(base::TickCount(), timestamp, *buffer, size, max_age_ms);
}

VELMORA_PLUGIN_EXPORT int32_t GetAudioVolume(void* inst) {
  return inst != nullptr ? Cast(inst)->volume() : 0;
}

VELMORA_PLUGIN_EXPORT void SetAudioVolume(void* inst, int32_t volume) {
  if (inst != nullptr)
    Cast(inst)->set_volume(volume);
}

}  // extern "C"
