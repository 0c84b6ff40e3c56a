/* Copyright the Velmora authors.
 *
 * The source plug-in contract: what every source plug-in library (Kadrio.so, Sorrin.so,
 * Plexor.so, Tavlin.so, Quilla.so, Mervex.so, Dorvine.so, Ysolde.so) exports and how the engine
 * calls it. The engine loads a plug-in by its bare file name (the host program's folder, then the
 * engine library's folder) and binds the functions below by name. GetSourceType, CreateInstance
 * and Destroy are required; every other function is optional: one a plug-in does not export is
 * never called and counts as returning 0 / false.
 *
 * Conventions: C calling convention; |inst| is the opaque instance CreateInstance returned;
 * bool is one byte, nonzero meaning true; strings are zero-terminated UTF-16 (char16_t).
 * Pictures are bottom-up rasters (the first row in memory is the bottom line), 24-bit BGR or
 * 32-bit BGRA, rows padded to a multiple of 4 bytes. Buffers passed in are owned by the caller
 * and valid for the duration of the call; the plug-in copies into them.
 */

#ifndef VELMORA_PLUGIN_H_
#define VELMORA_PLUGIN_H_

#include <stdbool.h>
#include <stdint.h>
#ifdef __cplusplus
#include <cstddef>
#else
#include <stddef.h>
#include <uchar.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define VELMORA_PLUGIN_EXPORT __attribute__((visibility("default")))

/* Source type bits, the value of GetSourceType. */
enum {
  VELMORA_SOURCE_VIDEO = 1, /* the source delivers pictures */
  VELMORA_SOURCE_AUDIO = 2, /* the source delivers sound */
};

/* Video layer types, stored by the plug-in through SetVideoLayerType. */
enum {
  VELMORA_LAYER_BACKGROUND = 0,
  VELMORA_LAYER_EFFECT = 1,
  VELMORA_LAYER_PIP = 2,
  VELMORA_LAYER_FURTHER = 3, /* above picture-in-picture, any number of sources */
  VELMORA_LAYER_NONE = 4,    /* not on the output */
};

/* Size of the id and name buffers the engine passes to GetVideoDeviceName and
 * GetAudioDeviceName / GetDefaultAudioDeviceName, in char16_t units including the terminator. */
#define VELMORA_DEVICE_TEXT_CAPACITY 512

/* The creation list handed to CreateInstance: |count| zero-terminated UTF-16 strings, owned by
 * the engine and valid for the duration of the call. count is 0 (items may be null) for capture,
 * screen and device query sources, 1 for file and address sources. */
typedef struct VelmoraFileList {
  const char16_t* const* items;
  int32_t count;
} VelmoraFileList;

/* A device id as passed to SetVideoDevice / SetAudioDevice: a zero-terminated UTF-16 string and
 * its length in code units (without the terminator). Valid for the duration of the call. */
typedef struct VelmoraDeviceId {
  const char16_t* text;
  int32_t length;
} VelmoraDeviceId;

/* The host's end-of-stream callback, passed through SetVideoStopCallback unchanged. */
typedef void (*VelmoraVideoStopCallback)(void);

/* Functions the engine binds but never calls; their signatures belong to the plug-ins. */
typedef void (*VelmoraUnusedFn)(void);

/* ---- required ---- */
typedef int32_t (*GetSourceTypeFn)(void* inst);
typedef void* (*CreateInstanceFn)(const VelmoraFileList* files);
typedef void (*DestroyFn)(void* inst);

/* ---- common ---- */
typedef bool (*StartFn)(void* inst);
typedef void (*StopFn)(void* inst); /* blocks until stopped */
typedef bool (*IsRunningFn)(void* inst);
typedef VelmoraUnusedFn DeleteMemoryFn;
typedef bool (*IsFinishedFn)(void* inst);
typedef int32_t (*GetDurationFn)(void* inst, const char16_t* name);
typedef bool (*IsPausableFn)(void* inst, const char16_t* name);
typedef void (*PauseFn)(void* inst, const char16_t* name);
typedef bool (*IsSeekableFn)(void* inst, const char16_t* name);
typedef int32_t (*GetTimeFn)(void* inst, const char16_t* name);
typedef void (*SetTimeFn)(void* inst, const char16_t* name, int32_t time);
typedef void (*AddSourceFileFn)(void* inst, const char16_t* file);
typedef void (*DeleteSourceFileFn)(void* inst, const char16_t* file);
/* |out| holds VELMORA_DEVICE_TEXT_CAPACITY units. */
typedef void (*GetPlayingFileFn)(void* inst, char16_t* out);
typedef void (*SetPlayingFileFn)(void* inst, const char16_t* file);
typedef void (*SetCycleTypeFn)(void* inst, int32_t mode);

/* ---- video ---- */
typedef int32_t (*GetVideoDeviceNumFn)(void* inst);
/* outId and outName hold VELMORA_DEVICE_TEXT_CAPACITY units each; an index the plug-in does not
 * know leaves both untouched. */
typedef void (*GetVideoDeviceNameFn)(void* inst, int32_t index, char16_t* outId, char16_t* outName);
typedef void (*SetVideoDeviceFn)(void* inst, const VelmoraDeviceId* id);
typedef int32_t (*GetVideoFormatNumFn)(void* inst);
typedef void (*GetVideoFormatParamFn)(void* inst,
                                      int32_t index,
                                      char16_t* outName,
                                      int32_t* outWidth,
                                      int32_t* outHeight);
typedef void (*SetVideoFormatFn)(void* inst, int32_t width, int32_t height, int32_t rate);
typedef void (*GetVideoFormatFn)(void* inst, int32_t* width, int32_t* height, int32_t* rate);
typedef int32_t (*GetVideoLayerTypeFn)(void* inst);
typedef void (*SetVideoLayerTypeFn)(void* inst, int32_t layer, int32_t unused, float unused2);
typedef VelmoraUnusedFn SetVideoFadeParamFn;
typedef VelmoraUnusedFn GetVideoFadeParamFn;
typedef VelmoraUnusedFn SetVideoMixParamFn;
typedef VelmoraUnusedFn GetVideoMixParamFn;
/* Picture pull. In: *timestamp = timestamp of the last picture the caller got (0 at first),
 * *buffer = the caller's buffer, *size = its capacity, maxAgeMs = 0 for any age. Takes the oldest
 * picture newer than *timestamp (and at most maxAgeMs old); *timestamp becomes its timestamp.
 * Too large: *size = its length, returns false. Else copies it, sets *size and *bitsPerPixel
 * (24 or 32), returns true. Not running or nothing newer: false, nothing changed. */
typedef bool (*GetOneImageFn)(void* inst,
                              uint32_t* timestamp,
                              int32_t* bitsPerPixel,
                              uint8_t** buffer,
                              int32_t* size,
                              uint32_t maxAgeMs);
typedef GetOneImageFn GetDisplayImageFn;
typedef void (
    *SetScreenCoordinateFn)(void* inst, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e);
typedef VelmoraUnusedFn SetVideoMirrorReverseFn;
typedef VelmoraUnusedFn GetSubtitleNumFn;
typedef VelmoraUnusedFn GetSubtitleNameFn;
typedef VelmoraUnusedFn SetSubtitleFn;
typedef void (*GetVideoColorInterfaceFn)(void* inst, int32_t value);
typedef void (*SetVideoStopCallbackFn)(void* inst, VelmoraVideoStopCallback callback);
typedef void (*DispatchStopCallbackFn)(void* inst);
/* *buffer points to the caller's buffer, *size is its capacity in and the record size out. */
typedef bool (*GetVideoColorSettingFn)(void* inst, void** buffer, int32_t* size);
typedef bool (*SetVideoColorSettingFn)(void* inst, const void* record, int32_t size);
typedef void (*SetFlagAdjustCamFPSFn)(void* inst, bool adjust, int32_t rate);

/* ---- audio ---- */
typedef int32_t (*GetAudioDeviceNumFn)(void* inst);
typedef void (*GetAudioDeviceNameFn)(void* inst, int32_t index, char16_t* outId, char16_t* outName);
typedef bool (*GetDefaultAudioDeviceNameFn)(void* inst, char16_t* outId, char16_t* outName);
typedef void (*SetAudioDeviceFn)(void* inst, const VelmoraDeviceId* id);
typedef void (*GetAudioFormatFn)(void* inst,
                                 int32_t* sampleRate,
                                 int32_t* bitsPerSample,
                                 int32_t* channels);
typedef void (*SetAudioFormatFn)(void* inst,
                                 int32_t sampleRate,
                                 int32_t bitsPerSample,
                                 int32_t channels);
typedef VelmoraUnusedFn SetAudioFadeParamFn;
typedef VelmoraUnusedFn GetAudioFadeParamFn;
/* Sound pull: removes the oldest queued block (with maxAgeMs not 0, older blocks are dropped
 * first) and writes its timestamp; the incoming *timestamp is not consulted. A block larger than
 * *size sets *size to its length, returns false and is lost. */
typedef bool (*GetAudioBufferFn)(void* inst,
                                 uint32_t* timestamp,
                                 uint8_t** buffer,
                                 int32_t* size,
                                 uint32_t maxAgeMs);
typedef VelmoraUnusedFn GetAudioTrackNumFn;
typedef VelmoraUnusedFn GetAudioTrackNameFn;
typedef VelmoraUnusedFn SetAudioTrackFn;
typedef int32_t (*GetAudioVolumeFn)(void* inst);
typedef void (*SetAudioVolumeFn)(void* inst, int32_t volume);
typedef void (*SetTimestampFlagFn)(void* inst, bool flag, const char16_t* path);

/* ---- the engine's log (optional, not one of the 60 names) ----
 * A plug-in may export VelmoraPluginSetLogSink. The engine calls it right after loading the
 * library, before CreateInstance, with a sink that forwards every message into the engine's own
 * log (the host's log callback, or standard error as VELMORA_LOG says): levels 0 error,
 * 1 warning, 2 info, 3 debug; |component| names who speaks; |message| is one line without
 * secrets. The sink is thread-safe and may be called from any thread of the plug-in. A plug-in
 * that does not export the function loads as before and logs on its own. */
typedef void (*VelmoraPluginLogSink)(int32_t level,
                                     const char* component,
                                     const char* message,
                                     void* user);
typedef void (*VelmoraPluginSetLogSinkFn)(VelmoraPluginLogSink sink, void* user);
#define VELMORA_PLUGIN_SET_LOG_SINK "VelmoraPluginSetLogSink"

/* ---- new-picture notification (optional, outside the 60-name table) ----
 * SetPictureNotify registers |notify|: the plug-in calls notify(context) on its own thread right
 * after each new picture becomes available to GetOneImage, so the engine's compositor wakes at
 * once instead of finding it on its next timed look. One registration per instance: a new one
 * replaces the old; a null |notify| clears the registration when |context| is the registered
 * one. Once SetPictureNotify returns, the previous function is no longer called. A plug-in that
 * does not export it is polled as before. notify must not call back into the plug-in. */
typedef void (*VelmoraPictureNotify)(void* context);
typedef void (*SetPictureNotifyFn)(void* inst, VelmoraPictureNotify notify, void* context);

/* The 60 names, each written once here. X(name) for each; the group macros split them as the
 * engine's source object does (19 common, 27 video, 14 audio; the 3 required names lead the
 * common group). Everything else that needs the names (the engine's binding, the capture
 * plug-ins' compile-time signature check, their linker version scripts) expands these lists.
 */
/* clang-format off */
#define VELMORA_PLUGIN_REQUIRED(X) X(GetSourceType) X(CreateInstance) X(Destroy)

#define VELMORA_PLUGIN_COMMON_OPTIONAL(X)                                                     \
  X(Start) X(Stop) X(IsRunning) X(DeleteMemory) X(IsFinished) X(GetDuration) X(IsPausable)  \
  X(Pause) X(IsSeekable) X(GetTime) X(SetTime) X(AddSourceFile) X(DeleteSourceFile)         \
  X(GetPlayingFile) X(SetPlayingFile) X(SetCycleType)

/* The video names in table order but SetTimestampFlag, which belongs to the video group yet sits
 * at the end of the table, after the audio names. */
#define VELMORA_PLUGIN_VIDEO_IN_TABLE_ORDER(X)                                                  \
  X(GetVideoDeviceNum) X(GetVideoDeviceName) X(SetVideoDevice) X(GetVideoFormatNum)           \
  X(GetVideoFormatParam) X(SetVideoFormat) X(GetVideoFormat) X(GetVideoLayerType)             \
  X(SetVideoLayerType) X(SetVideoFadeParam) X(GetVideoFadeParam) X(SetVideoMixParam)          \
  X(GetVideoMixParam) X(GetOneImage) X(GetDisplayImage) X(SetScreenCoordinate)                \
  X(SetVideoMirrorReverse) X(GetSubtitleNum) X(GetSubtitleName) X(SetSubtitle)                \
  X(GetVideoColorInterface) X(SetVideoStopCallback) X(DispatchStopCallback)                   \
  X(GetVideoColorSetting) X(SetVideoColorSetting) X(SetFlagAdjustCamFPS)
#define VELMORA_PLUGIN_TIMESTAMP(X) X(SetTimestampFlag)

#define VELMORA_PLUGIN_VIDEO(X) VELMORA_PLUGIN_VIDEO_IN_TABLE_ORDER(X) VELMORA_PLUGIN_TIMESTAMP(X)

#define VELMORA_PLUGIN_AUDIO(X)                                                                  \
  X(GetAudioDeviceNum) X(GetAudioDeviceName) X(GetDefaultAudioDeviceName) X(SetAudioDevice)    \
  X(GetAudioFormat) X(SetAudioFormat) X(SetAudioFadeParam) X(GetAudioFadeParam)                \
  X(GetAudioBuffer) X(GetAudioTrackNum) X(GetAudioTrackName) X(SetAudioTrack)                  \
  X(GetAudioVolume) X(SetAudioVolume)

/* The 57 optional names in the order the loader binds them (the table order). */
#define VELMORA_PLUGIN_OPTIONAL_IN_BINDING_ORDER(X)                                            \
  VELMORA_PLUGIN_COMMON_OPTIONAL(X) VELMORA_PLUGIN_VIDEO_IN_TABLE_ORDER(X)                     \
  VELMORA_PLUGIN_AUDIO(X) VELMORA_PLUGIN_TIMESTAMP(X)

/* All 60 names in binding order: the required names, then the optional ones. */
#define VELMORA_PLUGIN_NAMES(X) VELMORA_PLUGIN_REQUIRED(X) VELMORA_PLUGIN_OPTIONAL_IN_BINDING_ORDER(X)

/* Names a plug-in may export beyond the table, bound by name when present. */
#define VELMORA_PLUGIN_EXTENSIONS(X) X(SetPictureNotify)
/* clang-format on */

#ifdef __cplusplus
}
#endif

#endif /* VELMORA_PLUGIN_H_ */
