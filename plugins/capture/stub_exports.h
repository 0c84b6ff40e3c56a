// Copyright the Velmora authors.
// The exports of the source plug-in contract that no capture device gives a meaning to: files,
// seeking, subtitles, screen coordinates, stop callbacks and audio tracks. Both capture plug-ins
// (Kadrio.so, Sorrin.so) are built with stub_exports.cc and give these fixed answers alike; each
// plug-in's exports file includes this header so that its signature check sees them.

#ifndef PLUGINS_CAPTURE_STUB_EXPORTS_H_
#define PLUGINS_CAPTURE_STUB_EXPORTS_H_

#include "velmora_plugin.h"

extern "C" {

// Nothing to free: the plug-in never hands the host a block of its own.
VELMORA_PLUGIN_EXPORT void DeleteMemory(int32_t flag, void* block);

// -1: a capture device has no length and no position.
VELMORA_PLUGIN_EXPORT int32_t GetDuration(void* inst, const char16_t* name);
VELMORA_PLUGIN_EXPORT int32_t GetTime(void* inst, const char16_t* name);
// false: live capture cannot pause or seek.
VELMORA_PLUGIN_EXPORT bool IsPausable(void* inst, const char16_t* name);
VELMORA_PLUGIN_EXPORT bool IsSeekable(void* inst, const char16_t* name);
// 0: no subtitles.
VELMORA_PLUGIN_EXPORT int32_t GetSubtitleNum(void* inst);

// Do nothing.
VELMORA_PLUGIN_EXPORT void Pause(void* inst, const char16_t* name);
VELMORA_PLUGIN_EXPORT void SetTime(void* inst, const char16_t* name, int32_t time);
VELMORA_PLUGIN_EXPORT void AddSourceFile(void* inst, const char16_t* file);
VELMORA_PLUGIN_EXPORT void DeleteSourceFile(void* inst, const char16_t* file);
VELMORA_PLUGIN_EXPORT void GetPlayingFile(void* inst, char16_t* out);
VELMORA_PLUGIN_EXPORT void SetPlayingFile(void* inst, const char16_t* file);
VELMORA_PLUGIN_EXPORT void SetCycleType(void* inst, int32_t mode);
VELMORA_PLUGIN_EXPORT void SetScreenCoordinate(void* inst,
                                               int32_t a,
                                               int32_t b,
                                               int32_t c,
                                               int32_t d,
                                               int32_t e);
VELMORA_PLUGIN_EXPORT void SetVideoMirrorReverse(void* inst, bool mirror);
VELMORA_PLUGIN_EXPORT void GetSubtitleName(void* inst, int32_t index, char16_t* out);
VELMORA_PLUGIN_EXPORT void SetSubtitle(void* inst, int32_t index);
VELMORA_PLUGIN_EXPORT void SetVideoStopCallback(void* inst, VelmoraVideoStopCallback callback);
VELMORA_PLUGIN_EXPORT void DispatchStopCallback(void* inst);
VELMORA_PLUGIN_EXPORT void GetAudioTrackName(void* inst, int32_t index, char16_t* out);
VELMORA_PLUGIN_EXPORT void SetAudioTrack(void* inst, int32_t index);
VELMORA_PLUGIN_EXPORT void SetAudioVolume(void* inst, int32_t volume);

}  // extern "C"

#endif  // PLUGINS_CAPTURE_STUB_EXPORTS_H_
