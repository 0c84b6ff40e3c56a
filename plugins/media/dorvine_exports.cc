// Copyright the Velmora authors.
// Dorvine.so: music files as a play list. CreateInstance checks that the creation list's file
// holds sound (the adder then lists it with AddSourceFile); SetCycleType takes the modes of
// CPlayList (0 once through, 1 repeat one, 2 repeat all, 3 shuffle); Pause holds the music or
// lets it go on. The other exports are the paced sound plug-ins' shared ones.

#include "base/export_guard.h"
#include "base/utf16.h"
#include "plugins/media/dorvine_source.h"
#include "velmora_plugin.h"

namespace {

media::CDorvineSource* Cast(void* inst) {
  return static_cast<media::CDorvineSource*>(inst);
}

}  // namespace

extern "C" {

VELMORA_PLUGIN_EXPORT void* CreateInstance(const VelmoraFileList* files) {
  if (files == nullptr || files->count < 1 || files->items == nullptr || files->items[0] == nullptr)
    return nullptr;
  return base::Guarded(static_cast<void*>(nullptr), [&]() -> void* {
    return media::CDorvineSource::Create(std::u16string(base::U16View(files->items[0]))).release();
  });
}

VELMORA_PLUGIN_EXPORT void SetCycleType(void* inst, int32_t mode) {
  if (inst != nullptr)
    Cast(inst)->SetCycleType(mode);
}

VELMORA_PLUGIN_EXPORT bool IsPausable(void* inst, const char16_t* /*name*/) {
  return inst != nullptr;
}

VELMORA_PLUGIN_EXPORT void Pause(void* inst, const char16_t* /*name*/) {
  if (inst != nullptr)
    Cast(inst)->TogglePause();
}

}  // extern "C"
