// Copyright the Velmora authors.
// The exports that the sound plug-ins pacing their own output (Dorvine.so music, Ysolde.so
// effects) give the same meaning, built into each: the source type, the shared lifecycle and sound
// exports (export_trampolines.h) and the file list, over the media::CPacedSoundSource behind the
// handle. CreateInstance belongs to each plug-in.

#include "base/export_guard.h"
#include "base/utf16.h"
#include "plugins/common/export_trampolines.h"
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

VELMORA_LIFECYCLE_EXPORTS(media::CPacedSoundSource)
VELMORA_SOUND_EXPORTS(media::CPacedSoundSource)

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

}  // extern "C"
