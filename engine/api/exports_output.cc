// Copyright the Velmora authors.
// Encoding, recording and publishing exports: argument translation only (output_control.h holds the
// logic).

#include "base/export_guard.h"
#include "engine/control/output_control.h"
#include "velmora_output.h"

using base::Guarded;
using base::GuardedVoid;

extern "C" {

VELMORA_EXPORT int32_t SetVideoEncodeFormat(int32_t width, int32_t height) {
  return Guarded(width, [&] { return velmora::SetVideoEncodeFormat(width, height); });
}

VELMORA_EXPORT int32_t SetVideoBitRateType(bool low, uint32_t type) {
  return Guarded(velmora::VideoBitRateFor(low, type),
                 [&] { return velmora::SetVideoBitRateType(low, type); });
}

VELMORA_EXPORT int32_t StartRecord(const char16_t* path) {
  return Guarded(VELMORA_RECORD_NO_RECORDER, [&] { return velmora::StartRecordUtf16(path); });
}

VELMORA_EXPORT void StopRecord(void) {
  GuardedVoid([] { velmora::StopRecord(); });
}

VELMORA_EXPORT bool SetRtmpPublishUrl(const char16_t* first,
                                      const char16_t* second,
                                      const char16_t* third) {
  return Guarded(true, [&] { return velmora::SetRtmpPublishUrl(first, second, third); });
}

VELMORA_EXPORT int32_t StartPublish(void) {
  return Guarded(VELMORA_PUBLISH_NO_PUBLISHER, [] { return velmora::StartPublish(); });
}

VELMORA_EXPORT void StopPublish(void) {
  GuardedVoid([] { velmora::StopPublish(); });
}

VELMORA_EXPORT void SetRtmpMute(void) {
  GuardedVoid([] { velmora::SetRtmpMute(true); });
}

VELMORA_EXPORT void StopRtmpMute(void) {
  GuardedVoid([] { velmora::SetRtmpMute(false); });
}

VELMORA_EXPORT void RegUrlChangeFunc(VelmoraUrlChangeCallback callback) {
  GuardedVoid([&] { velmora::RegisterUrlChangeCallback(callback); });
}

VELMORA_EXPORT void RegSignalFunc(VelmoraSignalCallback callback) {
  GuardedVoid([&] { velmora::RegisterSignalCallback(callback); });
}

VELMORA_EXPORT void OpenUrlFunc(VelmoraOpenUrlCallback callback) {
  GuardedVoid([&] { velmora::RegisterOpenUrlCallback(callback); });
}

}  // extern "C"
