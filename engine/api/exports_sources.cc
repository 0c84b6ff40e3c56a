// Copyright the Velmora authors.
// Source management exports: argument translation only (source_manager.h holds the logic).

#include "base/export_guard.h"
#include "engine/control/source_manager.h"
#include "velmora_engine.h"

using base::Guarded;
using base::GuardedVoid;

extern "C" {

VELMORA_EXPORT int32_t AddVideoCaptureSource(const char16_t* name) {
  return Guarded<int32_t>(-2, [&] { return velmora::AddVideoCaptureSource(name); });
}

VELMORA_EXPORT int32_t
AddVideoScreenSource(const char16_t* name, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e) {
  return Guarded<int32_t>(-1, [&] { return velmora::AddVideoScreenSource(name, a, b, c, d, e); });
}

VELMORA_EXPORT int32_t AddVideoTavlin(const char16_t* name) {
  return Guarded<int32_t>(-2, [&] { return velmora::AddVideoTavlin(name); });
}

VELMORA_EXPORT int32_t AddVideoNetSource(const char16_t* name) {
  return Guarded<int32_t>(-2, [&] { return velmora::AddVideoNetSource(name); });
}

VELMORA_EXPORT int32_t AddVideoImageSource(const char16_t* name, const char16_t* file) {
  return Guarded<int32_t>(-2, [&] { return velmora::AddVideoImageSource(name, file); });
}

VELMORA_EXPORT int32_t AddMervex(const char16_t* name, const char16_t* file) {
  return Guarded<int32_t>(-2, [&] { return velmora::AddMervex(name, file); });
}

VELMORA_EXPORT int32_t AddSorrin(const char16_t* name) {
  return Guarded<int32_t>(-2, [&] { return velmora::AddSorrin(name); });
}

VELMORA_EXPORT int32_t AddAudioTavlin(const char16_t* name, const char16_t* file) {
  return Guarded<int32_t>(-1, [&] { return velmora::AddAudioTavlin(name, file); });
}

VELMORA_EXPORT int32_t AddAudioNetSource(const char16_t* name) {
  return Guarded<int32_t>(-1, [&] { return velmora::AddAudioNetSource(name); });
}

VELMORA_EXPORT int32_t AddYsolde(const char16_t* name, const char16_t* file) {
  return Guarded<int32_t>(-1, [&] { return velmora::AddYsolde(name, file); });
}

VELMORA_EXPORT int32_t DeleteVideoSource(const char16_t* name) {
  return Guarded<int32_t>(0, [&] { return velmora::DeleteVideoSource(name); });
}

VELMORA_EXPORT int32_t DeleteScreenSource(const char16_t* name) {
  return Guarded<int32_t>(0, [&] { return velmora::DeleteScreenSource(name); });
}

VELMORA_EXPORT int32_t DeleteAudioSource(const char16_t* name) {
  return Guarded<int32_t>(-1, [&] { return velmora::DeleteAudioSource(name); });
}

VELMORA_EXPORT int32_t DeleteVideoImageSource(const char16_t* name, const char16_t* file) {
  return Guarded<int32_t>(0, [&] { return velmora::DeleteVideoImageSource(name, file); });
}

VELMORA_EXPORT int32_t DeleteAudioFile(const char16_t* name, const char16_t* file) {
  return Guarded<int32_t>(-1, [&] { return velmora::DeleteAudioFile(name, file); });
}

VELMORA_EXPORT int32_t GetVideoDeviceNum(void) {
  return Guarded<int32_t>(0, [&] { return velmora::GetVideoDeviceNum(); });
}

VELMORA_EXPORT const char16_t* GetVideoDeviceName(int32_t index) {
  return Guarded<const char16_t*>(nullptr, [&] { return velmora::GetVideoDeviceName(index); });
}

VELMORA_EXPORT int32_t GetAudioDeviceNum(void) {
  return Guarded<int32_t>(0, [&] { return velmora::GetAudioDeviceNum(); });
}

VELMORA_EXPORT const char16_t* GetAudioDeviceName(int32_t index) {
  return Guarded<const char16_t*>(nullptr, [&] { return velmora::GetAudioDeviceName(index); });
}

VELMORA_EXPORT const char16_t* GetDefaultAudioDeviceName(void) {
  return Guarded<const char16_t*>(nullptr, [&] { return velmora::GetDefaultAudioDeviceName(); });
}

VELMORA_EXPORT int32_t GetVideoFormatNum(const char16_t* name_or_device) {
  return Guarded<int32_t>(-1, [&] { return velmora::GetVideoFormatNum(name_or_device); });
}

VELMORA_EXPORT int32_t GetVideoFormat(const char16_t* name_or_device,
                                      int32_t index,
                                      char16_t* out_name,
                                      int32_t* out_width,
                                      int32_t* out_height,
                                      int32_t* out_sixth) {
  return Guarded<int32_t>(-1, [&] {
    return velmora::GetVideoFormat(name_or_device, index, out_name, out_width, out_height,
                                   out_sixth);
  });
}

VELMORA_EXPORT int32_t SetVideoFormat(const char16_t* name,
                                      int32_t width,
                                      int32_t height,
                                      int32_t rate) {
  return Guarded<int32_t>(-1, [&] { return velmora::SetVideoFormat(name, width, height, rate); });
}

VELMORA_EXPORT int32_t GetAudioFormat(const char16_t* name,
                                      int32_t* sample_rate,
                                      int32_t* bits_per_sample,
                                      int32_t* channels) {
  return Guarded<int32_t>(
      -1, [&] { return velmora::GetAudioFormat(name, sample_rate, bits_per_sample, channels); });
}

VELMORA_EXPORT int32_t SetAudioFormat(const char16_t* name,
                                      int32_t sample_rate,
                                      int32_t bits_per_sample,
                                      int32_t channels) {
  return Guarded<int32_t>(
      -1, [&] { return velmora::SetAudioFormat(name, sample_rate, bits_per_sample, channels); });
}

VELMORA_EXPORT int32_t GetVideoColorInterface(const char16_t* name, int32_t value) {
  return Guarded<int32_t>(-1, [&] { return velmora::GetVideoColorInterface(name, value); });
}

VELMORA_EXPORT bool GetVideoColorSetting(const char16_t* name, void** buffer, int32_t* size) {
  return Guarded<bool>(false, [&] { return velmora::GetVideoColorSetting(name, buffer, size); });
}

VELMORA_EXPORT bool SetVideoColorSetting(const char16_t* name, const void* record, int32_t size) {
  return Guarded<bool>(false, [&] { return velmora::SetVideoColorSetting(name, record, size); });
}

VELMORA_EXPORT int32_t
SetScreenCoordinate(const char16_t* name, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e) {
  return Guarded<int32_t>(-1, [&] { return velmora::SetScreenCoordinate(name, a, b, c, d, e); });
}

VELMORA_EXPORT bool GetDuration(const char16_t* name, int32_t* duration) {
  return Guarded<bool>(false, [&] { return velmora::GetDuration(name, duration); });
}

VELMORA_EXPORT int32_t GetAudioFileDuration(const char16_t* name) {
  return Guarded<int32_t>(0, [&] { return velmora::GetAudioFileDuration(name); });
}

VELMORA_EXPORT bool IsPausable(const char16_t* name, bool* pausable) {
  return Guarded<bool>(false, [&] { return velmora::IsPausable(name, pausable); });
}

VELMORA_EXPORT bool Pause(const char16_t* name) {
  return Guarded<bool>(false, [&] { return velmora::Pause(name); });
}

VELMORA_EXPORT bool IsSeekable(const char16_t* name, bool* seekable) {
  return Guarded<bool>(false, [&] { return velmora::IsSeekable(name, seekable); });
}

VELMORA_EXPORT bool GetTime(const char16_t* name, int32_t* time) {
  return Guarded<bool>(false, [&] { return velmora::GetTime(name, time); });
}

VELMORA_EXPORT bool SetTime(const char16_t* name, int32_t time) {
  return Guarded<bool>(false, [&] { return velmora::SetTime(name, time); });
}

VELMORA_EXPORT bool GetAudioVolume(const char16_t* name, int32_t* volume) {
  return Guarded<bool>(false, [&] { return velmora::GetAudioVolume(name, volume); });
}

VELMORA_EXPORT bool SetAudioVolume(const char16_t* name, int32_t volume) {
  return Guarded<bool>(false, [&] { return velmora::SetAudioVolume(name, volume); });
}

VELMORA_EXPORT int32_t SetVideoPlayingFile(const char16_t* name) {
  return Guarded<int32_t>(-1, [&] { return velmora::SetVideoPlayingFile(name); });
}

VELMORA_EXPORT int32_t SetAudioPlayingFile(const char16_t* name, const char16_t* file) {
  return Guarded<int32_t>(-1, [&] { return velmora::SetAudioPlayingFile(name, file); });
}

VELMORA_EXPORT int32_t GetAudioPlayingFile(const char16_t* name, char16_t* out) {
  return Guarded<int32_t>(-1, [&] { return velmora::GetAudioPlayingFile(name, out); });
}

VELMORA_EXPORT int32_t PlayAudioEffect(const char16_t* name, const char16_t* file) {
  return Guarded<int32_t>(-1, [&] { return velmora::PlayAudioEffect(name, file); });
}

VELMORA_EXPORT int32_t SetPlayingMode(const char16_t* name, int32_t mode) {
  return Guarded<int32_t>(-1, [&] { return velmora::SetPlayingMode(name, mode); });
}

VELMORA_EXPORT bool StartSource(const char16_t* name) {
  return Guarded<bool>(false, [&] { return velmora::StartSource(name); });
}

VELMORA_EXPORT int32_t StopSource(const char16_t* name) {
  return Guarded<int32_t>(-1, [&] { return velmora::StopSource(name); });
}

VELMORA_EXPORT int32_t RegVideoStopFunc(const char16_t* name, void (*callback)(void)) {
  return Guarded<int32_t>(-1, [&] { return velmora::RegVideoStopFunc(name, callback); });
}

VELMORA_EXPORT void DispatchVideoStopFunc(const char16_t* name) {
  GuardedVoid([&] { velmora::DispatchVideoStopFunc(name); });
}

VELMORA_EXPORT int32_t SetVideoTimestampFlag(const char16_t* name,
                                             bool flag,
                                             const char16_t* path) {
  return Guarded<int32_t>(-1, [&] { return velmora::SetVideoTimestampFlag(name, flag, path); });
}

VELMORA_EXPORT int32_t SetAudioTimestampFlag(const char16_t* name,
                                             bool flag,
                                             const char16_t* path) {
  return Guarded<int32_t>(-1, [&] { return velmora::SetAudioTimestampFlag(name, flag, path); });
}

VELMORA_EXPORT int32_t GetVideoSourceImage(const char16_t* name,
                                           uint32_t* timestamp,
                                           int32_t* bits_per_pixel,
                                           void* buffer,
                                           int32_t* size,
                                           uint32_t max_age_ms) {
  return Guarded<int32_t>(-2, [&] {
    return velmora::GetVideoSourceImage(name, timestamp, bits_per_pixel, buffer, size, max_age_ms);
  });
}

VELMORA_EXPORT int32_t GetDisplaySourceImage(const char16_t* name,
                                             uint32_t* timestamp,
                                             int32_t* bits_per_pixel,
                                             void* buffer,
                                             int32_t* size,
                                             uint32_t max_age_ms) {
  return Guarded<int32_t>(-1, [&] {
    return velmora::GetDisplaySourceImage(name, timestamp, bits_per_pixel, buffer, size,
                                          max_age_ms);
  });
}

VELMORA_EXPORT int32_t GetAudioBuffer(const char16_t* name,
                                      uint32_t* timestamp,
                                      void* buffer,
                                      int32_t* size,
                                      uint32_t max_age_ms) {
  return Guarded<int32_t>(
      -2, [&] { return velmora::GetAudioBuffer(name, timestamp, buffer, size, max_age_ms); });
}

VELMORA_EXPORT bool IsVideoSource(const char16_t* name) {
  return Guarded<bool>(false, [&] { return velmora::IsVideoSource(name); });
}

VELMORA_EXPORT bool IsAudioSource(const char16_t* name) {
  return Guarded<bool>(false, [&] { return velmora::IsAudioSource(name); });
}

}  // extern "C"
