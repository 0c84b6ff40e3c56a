// Copyright the Velmora authors.
// The output layout and sound mix exports: argument translation only (see pipeline_control.h).

#include <string>

#include "base/export_guard.h"
#include "engine/control/pipeline_control.h"
#include "velmora_pipeline.h"

using base::Guarded;

extern "C" {

VELMORA_EXPORT int32_t SetOutputBackgroundVideo(const char16_t* name) {
  if (name == nullptr)
    return kLayoutUnknownName;
  return Guarded<int32_t>(kLayoutNoCompositor, [&] { return LayoutSetVideo(name, 0); });
}

VELMORA_EXPORT int32_t SetOutputPipVideo(const char16_t* name) {
  if (name == nullptr)
    return kLayoutUnknownName;
  return Guarded<int32_t>(kLayoutNoCompositor, [&] { return LayoutSetVideo(name, 2); });
}

VELMORA_EXPORT int32_t AddOutputEffectVideo(const char16_t* name) {
  if (name == nullptr)
    return kLayoutUnknownName;
  return Guarded<int32_t>(kLayoutNoCompositor, [&] { return LayoutAddEffect(name); });
}

VELMORA_EXPORT int32_t UnsetOutputVideo(const char16_t* name, int32_t layer) {
  if (name == nullptr)
    return kLayoutOk;
  return Guarded<int32_t>(kLayoutOk, [&] { return LayoutUnsetVideo(name, layer); });
}

VELMORA_EXPORT int32_t SetAudioOutput(const char16_t* name, int32_t on) {
  if (name == nullptr)
    return -1;
  return Guarded(-2, [&] { return MixSetAudioOutput(name, on != 0); });
}

VELMORA_EXPORT int32_t AdjustAudioTimestamp(int32_t ms) {
  return Guarded<int32_t>(0, [&] { return MixAdjustTimestamp(ms); });
}

}  // extern "C"
