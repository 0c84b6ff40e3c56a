// Copyright the Velmora authors.
// The exports that the sound plug-ins pacing their own output (Dorvine.so music, Ysolde.so
// effects) give the same meaning, built into each: the source type, Destroy, start and stop, the
// file list, the sound format, the sound pull and the volume. Each translates its arguments and
// calls the media::CPacedSoundSource behind the handle; CreateInstance belongs to each plug-in.

#include "base/export_guard.h"
#include "base/tick_count.h"
#include "base/utf16.h"
#include "plugins/media/paced_sound_source.h"
#include "velmora_plugin.h"

namespace {

media::CPacedSoundSource* Cast(void* inst) {
  return static_cast<media::CPacedSoundSource*>(inst);
}

}  // namespace

extern "C" {

// Sound only.
VELMORA_PLUGIN_EXPORT int32_t GetSourceType(void* /*inst*/) {
  return VELMORA_SOURCE_AUDIO;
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

VELMORA_PLUGIN_EXPORT void AddSourceFile(void* inst, const char16_t* file) {
  if (inst != nullptr && file != nullptr)
    base::GuardedVoid([&] { Cast(inst)->AddFile(std::u16string(base::U16View(file))); });
}

VELMORA_PLUGIN_EXPORT void DeleteSourceFile(void* inst, const char16_t* file) {
  if (inst != nullptr && file != nullptr)
    base::GuardedVoid([&] { Cast(inst)->DeleteFile(std::u16string(base::U16View(file))); });
}

// The file being played into the host's buffer of VELMORA_DEVICE_TEXT_CAPACITY units; empty
// when there is none.
VELMORA_PLUGIN_EXPORT void GetPlayingFile(void* inst, char16_t* out) {
  if (inst == nullptr || out == nullptr)
    return;
  out[0] = u'\0';
  base::GuardedVoid([&] {
    base::U16CopyTerminated(Cast(inst)->PlayingFile(), out, VELMORA_DEVICE_TEXT_CAPACITY);
  });
}

VELMORA_PLUGIN_EXPORT void SetPlayingFile(void* inst, const char16_t* file) {
  if (inst != nullptr && file != nullptr)
    base::GuardedVoid([&] { Cast(inst)->SelectFile(std::u16string(base::U16View(file))); });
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
    Cast(inst)->SetAudioFormat(sample_rate, bits_per_sample, channels);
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
