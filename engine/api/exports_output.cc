// Copyright the Velmora authors.
// Encoding, recording and publishing exports: argument translation only; each goes through HostCall
// (host_call.h) to the engine.

#include "engine/api/host_call.h"
#include "engine/control/result_codes.h"
#include "velmora_output.h"

// The engine, its fence and the result code families.
using namespace velmora;

extern "C" {

// Unlike the other exports, the requested width itself is given to HostCall beside the lambda
// instead of a result code.
VELMORA_EXPORT int32_t SetVideoEncodeFormat(int32_t width, int32_t height) {
  return HostCall<int32_t>(__func__, width, [&](Engine& engine) {
    return engine.outputs().SetVideoEncodeFormat(width, height);
  });
}

VELMORA_EXPORT int32_t SetVideoBitRateType(bool low, uint32_t type) {
  // Outputs::VideoBitRateFor(low, type) is evaluated as an argument on every call, before HostCall
  // runs, and is the value given beside the lambda.
  return HostCall<int32_t>(__func__, Outputs::VideoBitRateFor(low, type), [&](Engine& engine) {
    return engine.outputs().SetVideoBitRateType(low, type);
  });
}

// This and SetAudioBitRateKbps forward kbps unchanged, so any range check belongs to the outputs;
// setting_code::kOutOfRange is the value given to HostCall.
VELMORA_EXPORT int32_t SetVideoBitRateKbps(uint32_t kbps) {
  return HostCall<int32_t>(__func__, setting_code::kOutOfRange, [&](Engine& engine) {
    return engine.outputs().SetVideoBitRateKbps(kbps);
  });
}

VELMORA_EXPORT int32_t SetAudioBitRateKbps(uint32_t kbps) {
  return HostCall<int32_t>(__func__, setting_code::kOutOfRange, [&](Engine& engine) {
    return engine.outputs().SetAudioBitRateKbps(kbps);
  });
}

VELMORA_EXPORT int32_t SetRecordQuality(int32_t crf) {
  return HostCall<int32_t>(__func__, setting_code::kOutOfRange,
                           [&](Engine& engine) { return engine.outputs().SetRecordQuality(crf); });
}

// The UTF-16 path pointer is forwarded as is; setting_code::kBadPath is the code given beside the
// lambda.
VELMORA_EXPORT int32_t SetTlsCaFile(const char16_t* path) {
  return HostCall<int32_t>(__func__, setting_code::kBadPath,
                           [&](Engine& engine) { return engine.outputs().SetTlsCaFile(path); });
}

// StartRecord and StartPublish give record_code::kNoRecorder and publish_code::kNoPublisher beside
// their lambdas.
VELMORA_EXPORT int32_t StartRecord(const char16_t* path) {
  return HostCall<int32_t>(__func__, record_code::kNoRecorder,
                           [&](Engine& engine) { return engine.outputs().StartRecord(path); });
}

// Returns nothing to the caller; the record error is read on its own through GetRecordError.
VELMORA_EXPORT void StopRecord(void) {
  HostCallVoid(__func__, [&](Engine& engine) { engine.outputs().StopRecord(); });
}

// The three UTF-16 URLs go to the outputs in this order; the result is a bool, with true the value
// given beside the lambda.
VELMORA_EXPORT bool SetRtmpPublishUrl(const char16_t* first,
                                      const char16_t* second,
                                      const char16_t* third) {
  return HostCall<bool>(__func__, true, [&](Engine& engine) {
    return engine.outputs().SetRtmpPublishUrl(first, second, third);
  });
}

VELMORA_EXPORT int32_t StartPublish(void) {
  return HostCall<int32_t>(__func__, publish_code::kNoPublisher,
                           [&](Engine& engine) { return engine.outputs().StartPublish(); });
}

VELMORA_EXPORT void StopPublish(void) {
  HostCallVoid(__func__, [&](Engine& engine) { engine.outputs().StopPublish(); });
}

// SetRtmpMute and StopRtmpMute are the two halves of one outputs call, SetRtmpMute(true) and
// SetRtmpMute(false).
VELMORA_EXPORT void SetRtmpMute(void) {
  HostCallVoid(__func__, [&](Engine& engine) { engine.outputs().SetRtmpMute(true); });
}

VELMORA_EXPORT void StopRtmpMute(void) {
  HostCallVoid(__func__, [&](Engine& engine) { engine.outputs().SetRtmpMute(false); });
}

VELMORA_EXPORT void SetAdaptiveBitRate(bool enabled) {
  HostCallVoid(__func__, [&](Engine& engine) { engine.outputs().SetAdaptiveBitRate(enabled); });
}

// This and the two exports after it hand a host callback to the outputs; the function pointer is
// forwarded as is, with no null check here.
VELMORA_EXPORT void RegUrlChangeFunc(VelmoraUrlChangeCallback callback) {
  HostCallVoid(__func__, [&](Engine& engine) { engine.outputs().RegUrlChangeFunc(callback); });
}

VELMORA_EXPORT void RegSignalFunc(VelmoraSignalCallback callback) {
  HostCallVoid(__func__, [&](Engine& engine) { engine.outputs().RegSignalFunc(callback); });
}

VELMORA_EXPORT void OpenUrlFunc(VelmoraOpenUrlCallback callback) {
  HostCallVoid(__func__, [&](Engine& engine) { engine.outputs().OpenUrlFunc(callback); });
}

}  // extern "C"
