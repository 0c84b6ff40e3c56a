// Copyright the Velmora authors.
// Encoding and recording exports: argument translation only (output_control.h holds the logic).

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

}  // extern "C"
