// Copyright the Velmora authors.
// Engine-wide exports: argument translation only (engine_core.h holds the logic).

#include <type_traits>

#include "base/export_guard.h"
#include "base/log.h"
#include "engine/control/engine_control.h"
#include "engine/control/result_text.h"
#include "velmora_engine.h"

using base::Guarded;
using base::GuardedVoid;

extern "C" {

VELMORA_EXPORT void SetGlobalVideoFormat(int32_t width, int32_t height, int32_t frameRate) {
  GuardedVoid([&] { velmora::SetGlobalVideoFormat(width, height, frameRate); });
}

VELMORA_EXPORT void SetGlobalAudioFormat(int32_t sampleRate,
                                         int32_t bitsPerSample,
                                         int32_t channels) {
  GuardedVoid([&] { velmora::SetGlobalAudioFormat(sampleRate, bitsPerSample, channels); });
}

VELMORA_EXPORT void SetPipVideoFormat(int32_t width, int32_t height) {
  GuardedVoid([&] { velmora::SetPipVideoFormat(width, height); });
}

VELMORA_EXPORT void SetFlagAdjustCamFPS(bool adjust, int32_t frameRate) {
  GuardedVoid([&] { velmora::SetFlagAdjustCamFPS(adjust, frameRate); });
}

VELMORA_EXPORT void GetStatus(int32_t* publishing, int32_t* recording, int32_t* muted) {
  GuardedVoid([&] { velmora::GetStatus(publishing, recording, muted); });
}

VELMORA_EXPORT void VelmoraSetLogCallback(VelmoraLogCallback callback, void* user) {
  static_assert(std::is_same<VelmoraLogCallback, base::LogSink>::value, "one callback type");
  GuardedVoid([&] { base::SetLogSink(callback, user); });
}

VELMORA_EXPORT const char* VelmoraResultText(const char* function, int32_t code) {
  return Guarded<const char*>("unknown result",
                              [&] { return velmora::ResultText(function, code); });
}

VELMORA_EXPORT int32_t GetRecordError(void) {
  return Guarded<int32_t>(0, [] { return velmora::RecordError(); });
}

VELMORA_EXPORT int32_t GetResultImage(uint32_t* timestamp,
                                      int32_t* format,
                                      void* buffer,
                                      int32_t* size,
                                      uint32_t maxAgeMs) {
  return Guarded(
      -2, [&] { return velmora::GetResultImage(timestamp, format, buffer, size, maxAgeMs); });
}

VELMORA_EXPORT void Terminate(void) {
  GuardedVoid([] { velmora::Terminate(); });
}

VELMORA_EXPORT int32_t AddOutputBackgroundVideo(void) {
  return 0;
}

VELMORA_EXPORT int32_t SetOutputLyricVideo(void) {
  return 0;
}

}  // extern "C"
