// Copyright the Velmora authors.
// Tavlin.so: media files and network streams. Each export translates its arguments and calls
// the media::CTavlinSource behind the handle (the lifecycle, picture and sound ones are the shared
// ones of export_trampolines.h); a null handle or pointer gets the failure result. Times are
// milliseconds; GetDuration and GetTime answer -1 when unknown (a live stream).

#include <memory>

#include "base/export_guard.h"
#include "base/utf16.h"
#include "plugins/common/export_trampolines.h"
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

VELMORA_LIFECYCLE_EXPORTS(media::CTavlinSource)
VELMORA_PICTURE_EXPORTS(media::CTavlinSource)
VELMORA_SOUND_EXPORTS(media::CTavlinSource)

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

VELMORA_PLUGIN_EXPORT void SetVideoStopCallback(void* inst, VelmoraVideoStopCallback callback) {
  if (inst != nullptr)
    Cast(inst)->SetStopCallback(callback);
}

VELMORA_PLUGIN_EXPORT void DispatchStopCallback(void* inst) {
  if (inst != nullptr)
    Cast(inst)->DispatchStopCallback();
}

}  // extern "C"
