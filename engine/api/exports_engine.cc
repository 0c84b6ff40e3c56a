// Copyright the Velmora authors.
// Engine-wide exports: argument translation only; each goes through HostCall (host_call.h) to the
// engine.

#include <type_traits>

#include "base/log.h"
#include "engine/api/host_call.h"
#include "engine/control/result_codes.h"
#include "velmora_engine.h"

// The engine, its fence and the result code families.
using namespace velmora;

extern "C" {

// Passes __func__, the export's own name, to HostCallVoid along with a lambda that only forwards
// the arguments to the engine.
VELMORA_EXPORT void SetGlobalVideoFormat(int32_t width, int32_t height, int32_t frameRate) {
  HostCallVoid(__func__,
               [&](Engine& engine) { engine.SetGlobalVideoFormat(width, height, frameRate); });
}

VELMORA_EXPORT void SetGlobalAudioFormat(int32_t sampleRate,
                                         int32_t bitsPerSample,
                                         int32_t channels) {
  HostCallVoid(__func__, [&](Engine& engine) {
    engine.SetGlobalAudioFormat(sampleRate, bitsPerSample, channels);
  });
}

VELMORA_EXPORT void SetPipVideoFormat(int32_t width, int32_t height) {
  HostCallVoid(__func__, [&](Engine& engine) { engine.SetPipVideoFormat(width, height); });
}

VELMORA_EXPORT void SetFlagAdjustCamFPS(bool adjust, int32_t frameRate) {
  HostCallVoid(__func__, [&](Engine& engine) { engine.SetFlagAdjustCamFPS(adjust, frameRate); });
}

VELMORA_EXPORT void GetStatus(int32_t* publishing, int32_t* recording, int32_t* muted) {
  HostCallVoid(__func__, [&](Engine& engine) { engine.GetStatus(publishing, recording, muted); });
}

// Reads the record error through the engine's outputs() rather than the engine itself; 0 is the
// value given to HostCall beside the lambda.
VELMORA_EXPORT int32_t GetRecordError(void) {
  return HostCall<int32_t>(__func__, 0,
                           [&](Engine& engine) { return engine.outputs().RecordError(); });
}

// The caller's pointers and maxAgeMs reach the engine unchanged; pull_code::kNoNewData is the
// value given to HostCall beside the lambda.
VELMORA_EXPORT int32_t GetResultImage(uint32_t* timestamp,
                                      int32_t* format,
                                      void* buffer,
                                      int32_t* size,
                                      uint32_t maxAgeMs) {
  return HostCall<int32_t>(__func__, pull_code::kNoNewData, [&](Engine& engine) {
    return engine.GetResultImage(timestamp, format, buffer, size, maxAgeMs);
  });
}

VELMORA_EXPORT void Terminate(void) {
  HostCallVoid(__func__, [&](Engine& engine) { engine.Terminate(); });
}

VELMORA_EXPORT void VelmoraSetLogCallback(VelmoraLogCallback callback, void* user) {
  // Fails the build if the exported callback type and base::LogSink ever differ, so callback goes
  // to SetLogSink with no cast.
  static_assert(std::is_same<VelmoraLogCallback, base::LogSink>::value, "one callback type");
  // No HostCall and no engine here: the sink is set under base::GuardedVoid alone.
  base::GuardedVoid([&] { base::SetLogSink(callback, user); });
}

// Any thread: the words are static.
VELMORA_EXPORT const char* VelmoraResultText(const char* function, int32_t code) {
  // The text is looked up by the export's name and the code together; "unknown result" is the
  // value given to Guarded.
  return base::Guarded<const char*>("unknown result",
                                    [&] { return velmora::ResultText(function, code); });
}

// Do nothing.
VELMORA_EXPORT int32_t AddOutputBackgroundVideo(void) {
  // Returns kOk without reaching the engine or checking anything, as SetOutputLyricVideo below
  // does too.
  return always_ok_code::kOk;
}

VELMORA_EXPORT int32_t SetOutputLyricVideo(void) {
  return always_ok_code::kOk;
}

}  // extern "C"
