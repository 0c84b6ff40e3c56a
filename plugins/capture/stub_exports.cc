// Copyright the Velmora authors.

#include "plugins/capture/stub_exports.h"

extern "C" {

VELMORA_PLUGIN_EXPORT void DeleteMemory(int32_t /*flag*/, void* /*block*/) {}

VELMORA_PLUGIN_EXPORT int32_t GetDuration(void* /*inst*/, const char16_t* /*name*/) {
  return -1;
}
VELMORA_PLUGIN_EXPORT bool IsPausable(void* /*inst*/, const char16_t* /*name*/) {
  return false;
}
VELMORA_PLUGIN_EXPORT void Pause(void* /*inst*/, const char16_t* /*name*/) {}
VELMORA_PLUGIN_EXPORT bool IsSeekable(void* /*inst*/, const char16_t* /*name*/) {
  return false;
}
VELMORA_PLUGIN_EXPORT int32_t GetTime(void* /*inst*/, const char16_t* /*name*/) {
  return -1;
}
VELMORA_PLUGIN_EXPORT void SetTime(void* /*inst*/, const char16_t* /*name*/, int32_t /*time*/) {}
VELMORA_PLUGIN_EXPORT void AddSourceFile(void* /*inst*/, const char16_t* /*file*/) {}
VELMORA_PLUGIN_EXPORT void DeleteSourceFile(void* /*inst*/, const char16_t* /*file*/) {}
VELMORA_PLUGIN_EXPORT void GetPlayingFile(void* /*inst*/, char16_t* /*out*/) {}
VELMORA_PLUGIN_EXPORT void SetPlayingFile(void* /*inst*/, const char16_t* /*file*/) {}
VELMORA_PLUGIN_EXPORT void SetCycleType(void* /*inst*/, int32_t /*mode*/) {}

VELMORA_PLUGIN_EXPORT void SetScreenCoordinate(void* /*inst*/,
                                               int32_t,
                                               int32_t,
                                               int32_t,
                                               int32_t,
                                               int32_t) {}
VELMORA_PLUGIN_EXPORT void SetVideoMirrorReverse(void* /*inst*/, bool /*mirror*/) {}
VELMORA_PLUGIN_EXPORT int32_t GetSubtitleNum(void* /*inst*/) {
  return 0;
}
VELMORA_PLUGIN_EXPORT void GetSubtitleName(void* /*inst*/, int32_t /*index*/, char16_t* /*out*/) {}
VELMORA_PLUGIN_EXPORT void SetSubtitle(void* /*inst*/, int32_t /*index*/) {}
VELMORA_PLUGIN_EXPORT void SetVideoStopCallback(void* /*inst*/,
                                                VelmoraVideoStopCallback /*callback*/) {}
VELMORA_PLUGIN_EXPORT void DispatchStopCallback(void* /*inst*/) {}

VELMORA_PLUGIN_EXPORT void GetAudioTrackName(void* /*inst*/, int32_t /*index*/, char16_t* /*out*/) {
}
VELMORA_PLUGIN_EXPORT void SetAudioTrack(void* /*inst*/, int32_t /*index*/) {}
VELMORA_PLUGIN_EXPORT void SetAudioVolume(void* /*inst*/, int32_t /*volume*/) {}

}  // extern "C"
