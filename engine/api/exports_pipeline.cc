// Copyright the Velmora authors.
// The output layout, overlay and sound mix exports: argument translation only (see
// pipeline_control.h).

#include <string>

#include "base/export_guard.h"
#include "base/utf16.h"
#include "engine/control/pipeline_control.h"
#include "velmora_pipeline.h"

using base::Guarded;
using base::GuardedVoid;

extern "C" {

// These call the pipeline_control functions directly under Guarded, with no HostCall; a null name
// is answered before the guard with kLayoutUnknownName.
VELMORA_EXPORT int32_t SetOutputBackgroundVideo(const char16_t* name) {
  if (name == nullptr)
    return kLayoutUnknownName;
  // The background passes 0 as LayoutSetVideo's second argument, and SetOutputPipVideo passes 2.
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
  // Unsetting with no name counts as done: kLayoutOk, not the kLayoutUnknownName the setters
  // return.
  if (name == nullptr)
    return kLayoutOk;
  return Guarded<int32_t>(kLayoutOk, [&] { return LayoutUnsetVideo(name, layer); });
}

VELMORA_EXPORT void SetLogoImageVisible(bool visible) {
  GuardedVoid([&] { OverlaySetLogoVisible(visible); });
}

VELMORA_EXPORT void SetSubtitleVisible(bool visible) {
  GuardedVoid([&] { OverlaySetSubtitleVisible(visible); });
}

VELMORA_EXPORT void SetSubtitleText(const char16_t* text) {
  if (text == nullptr)
    return;
  // A null text is dropped without a call; otherwise base::U16View is built from it for the
  // overlay.
  GuardedVoid([&] { OverlaySetSubtitleText(base::U16View(text)); });
}

VELMORA_EXPORT void SetEmbeddedLrcVisible(bool visible) {
  GuardedVoid([&] { OverlaySetLyricVisible(visible); });
}

VELMORA_EXPORT void SetEmbeddedLrc(const void* block, int32_t length) {
  GuardedVoid([&] { OverlayLoadLyrics(block, length); });
}

VELMORA_EXPORT void AdjustEmbeddedLrcTimeLine(int32_t offset, int32_t position) {
  GuardedVoid([&] { OverlayAdjustLyricTimeLine(offset, position); });
}

VELMORA_EXPORT int32_t SetAudioOutput(const char16_t* name, int32_t on) {
  if (name == nullptr)
    return -1;
  // on becomes a bool, so any nonzero value switches the output on; a null name returns -1, and -2
  // is the value given to Guarded, which deduces int from it.
  return Guarded(-2, [&] { return MixSetAudioOutput(name, on != 0); });
}

VELMORA_EXPORT int32_t AdjustAudioTimestamp(int32_t ms) {
  // ms is forwarded as is; 0 is the value given to Guarded.
  return Guarded<int32_t>(0, [&] { return MixAdjustTimestamp(ms); });
}

}  // extern "C"
