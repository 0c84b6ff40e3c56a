// Copyright the Velmora authors.
// The output layout, overlay and sound mix exports: argument translation only; each goes through
// HostCall (host_call.h) to the engine.

#include "engine/api/host_call.h"
#include "engine/control/result_codes.h"
#include "velmora_pipeline.h"

// The engine, its fence and the result code families.
using namespace velmora;

extern "C" {

VELMORA_EXPORT int32_t SetOutputBackgroundVideo(const char16_t* name) {
  return HostCall<int32_t>(__func__, layout_code::kNoCompositor, [&](Engine& engine) {
    return engine.pipeline().SetOutputBackgroundVideo(name);
  });
}

VELMORA_EXPORT int32_t SetOutputPipVideo(const char16_t* name) {
  return HostCall<int32_t>(__func__, layout_code::kNoCompositor, [&](Engine& engine) {
    return engine.pipeline().SetOutputPipVideo(name);
  });
}

VELMORA_EXPORT int32_t AddOutputEffectVideo(const char16_t* name) {
  return HostCall<int32_t>(__func__, layout_code::kNoCompositor, [&](Engine& engine) {
    return engine.pipeline().AddOutputEffectVideo(name);
  });
}

VELMORA_EXPORT int32_t UnsetOutputVideo(const char16_t* name, int32_t layer) {
  return HostCall<int32_t>(__func__, always_ok_code::kOk, [&](Engine& engine) {
    return engine.pipeline().UnsetOutputVideo(name, layer);
  });
}

VELMORA_EXPORT void SetLogoImageVisible(bool visible) {
  HostCallVoid(__func__, [&](Engine& engine) { engine.pipeline().SetLogoImageVisible(visible); });
}

VELMORA_EXPORT void SetSubtitleVisible(bool visible) {
  HostCallVoid(__func__, [&](Engine& engine) { engine.pipeline().SetSubtitleVisible(visible); });
}

VELMORA_EXPORT void SetSubtitleText(const char16_t* text) {
  HostCallVoid(__func__, [&](Engine& engine) { engine.pipeline().SetSubtitleText(text); });
}

VELMORA_EXPORT void SetEmbeddedLrcVisible(bool visible) {
  HostCallVoid(__func__, [&](Engine& engine) { engine.pipeline().SetEmbeddedLrcVisible(visible); });
}

VELMORA_EXPORT void SetEmbeddedLrc(const void* block, int32_t length) {
  HostCallVoid(__func__, [&](Engine& engine) { engine.pipeline().SetEmbeddedLrc(block, length); });
}

VELMORA_EXPORT void AdjustEmbeddedLrcTimeLine(int32_t offset, int32_t position) {
  HostCallVoid(__func__, [&](Engine& engine) {
    engine.pipeline().AdjustEmbeddedLrcTimeLine(offset, position);
  });
}

VELMORA_EXPORT int32_t SetAudioOutput(const char16_t* name, int32_t on) {
  return HostCall<int32_t>(__func__, mix_code::kNoMixer, [&](Engine& engine) {
    return engine.pipeline().SetAudioOutput(name, on);
  });
}

VELMORA_EXPORT int32_t AdjustAudioTimestamp(int32_t ms) {
  return HostCall<int32_t>(
      __func__, 0, [&](Engine& engine) { return engine.pipeline().AdjustAudioTimestamp(ms); });
}

}  // extern "C"
