// Copyright the Velmora authors.
// Source management exports: argument translation only; each goes through HostCall (host_call.h) to
// the engine.

#include "engine/api/host_call.h"
#include "engine/control/result_codes.h"
#include "velmora_engine.h"

// The engine, its fence and the result code families.
using namespace velmora;

extern "C" {

// Like every export here, this passes __func__ so a host-thread failure names the export, and it
// hands the engine the caller's pointers unchanged; a throw in the body returns
// add_capture_code::kOutOfMemory instead.
VELMORA_EXPORT int32_t AddVideoCaptureSource(const char16_t* name) {
  // The lambda can capture the arguments by reference because HostCall runs it before returning.
  return HostCall<int32_t>(__func__, add_capture_code::kOutOfMemory, [&](Engine& engine) {
    // An unknown device name is answered by the engine, not here: the log test expects
    // VELMORA_ADD_CAPTURE_NO_DEVICE for a camera missing from the plug-in's list.
    return engine.adders().AddVideoCaptureSource(name);
  });
}

// The five integers go through in order, and this layer does not check them; the same is true of
// SetScreenCoordinate.
VELMORA_EXPORT int32_t
AddVideoScreenSource(const char16_t* name, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e) {
  return HostCall<int32_t>(__func__, add_screen_code::kOutOfMemory, [&](Engine& engine) {
    return engine.adders().AddVideoScreenSource(name, a, b, c, d, e);
  });
}

// The producer test adds a Tavlin source this way and expects 0 on success, then calls StartSource
// before it looks up the plug-in's instance.
VELMORA_EXPORT int32_t AddVideoTavlin(const char16_t* name) {
  return HostCall<int32_t>(__func__, add_video_code::kOutOfMemory,
                           [&](Engine& engine) { return engine.adders().AddVideoTavlin(name); });
}

VELMORA_EXPORT int32_t AddVideoNetSource(const char16_t* name) {
  return HostCall<int32_t>(__func__, add_video_code::kOutOfMemory,
                           [&](Engine& engine) { return engine.adders().AddVideoNetSource(name); });
}

// The Image, Mervex, Tavlin and net video adders share the add_video_code family, so a throw reads
// as add_video_code::kOutOfMemory; a plug-in that does not load is answered by the engine with
// VELMORA_ADD_VIDEO_PLUGIN_NOT_LOADED instead.
VELMORA_EXPORT int32_t AddVideoImageSource(const char16_t* name, const char16_t* file) {
  return HostCall<int32_t>(__func__, add_video_code::kOutOfMemory, [&](Engine& engine) {
    return engine.adders().AddVideoImageSource(name, file);
  });
}

VELMORA_EXPORT int32_t AddMervex(const char16_t* name, const char16_t* file) {
  return HostCall<int32_t>(__func__, add_video_code::kOutOfMemory,
                           [&](Engine& engine) { return engine.adders().AddMervex(name, file); });
}

// AddSorrin answers a throw from the capture family, add_capture_code::kOutOfMemory, not from the
// audio family used by the audio adders below.
VELMORA_EXPORT int32_t AddSorrin(const char16_t* name) {
  return HostCall<int32_t>(__func__, add_capture_code::kOutOfMemory,
                           [&](Engine& engine) { return engine.adders().AddSorrin(name); });
}

// AddAudioTavlin, AddAudioNetSource and AddYsolde share add_audio_code::kOutOfMemory as their
// result when the body throws.
VELMORA_EXPORT int32_t AddAudioTavlin(const char16_t* name, const char16_t* file) {
  return HostCall<int32_t>(__func__, add_audio_code::kOutOfMemory, [&](Engine& engine) {
    return engine.adders().AddAudioTavlin(name, file);
  });
}

VELMORA_EXPORT int32_t AddAudioNetSource(const char16_t* name) {
  return HostCall<int32_t>(__func__, add_audio_code::kOutOfMemory,
                           [&](Engine& engine) { return engine.adders().AddAudioNetSource(name); });
}

VELMORA_EXPORT int32_t AddYsolde(const char16_t* name, const char16_t* file) {
  return HostCall<int32_t>(__func__, add_audio_code::kOutOfMemory,
                           [&](Engine& engine) { return engine.adders().AddYsolde(name, file); });
}

// A throw here returns always_ok_code::kOk, so the result alone does not tell a throw apart from a
// successful delete; the producer test expects 0 and checks that the plug-in's instance count
// drops to zero.
VELMORA_EXPORT int32_t DeleteVideoSource(const char16_t* name) {
  return HostCall<int32_t>(__func__, always_ok_code::kOk,
                           [&](Engine& engine) { return engine.adders().DeleteVideoSource(name); });
}

// A throw returns always_ok_code::kOk, as it does for DeleteVideoSource.
VELMORA_EXPORT int32_t DeleteScreenSource(const char16_t* name) {
  return HostCall<int32_t>(__func__, always_ok_code::kOk, [&](Engine& engine) {
    return engine.adders().DeleteScreenSource(name);
  });
}

// The audio deletes answer a throw with source_code::kNotFound, the family also used by the format
// and playback calls.
VELMORA_EXPORT int32_t DeleteAudioSource(const char16_t* name) {
  return HostCall<int32_t>(__func__, source_code::kNotFound,
                           [&](Engine& engine) { return engine.adders().DeleteAudioSource(name); });
}

// Both the source name and the file go to the engine unchanged; a throw returns
// always_ok_code::kOk.
VELMORA_EXPORT int32_t DeleteVideoImageSource(const char16_t* name, const char16_t* file) {
  return HostCall<int32_t>(__func__, always_ok_code::kOk, [&](Engine& engine) {
    return engine.adders().DeleteVideoImageSource(name, file);
  });
}

// As with DeleteAudioSource, a throw returns source_code::kNotFound.
VELMORA_EXPORT int32_t DeleteAudioFile(const char16_t* name, const char16_t* file) {
  return HostCall<int32_t>(__func__, source_code::kNotFound, [&](Engine& engine) {
    return engine.adders().DeleteAudioFile(name, file);
  });
}

// Device queries go to engine.devices() rather than sources(); a throw reads as zero devices,
// which is also what the log test expects when the camera plug-in cannot be found.
VELMORA_EXPORT int32_t GetVideoDeviceNum(void) {
  return HostCall<int32_t>(__func__, 0,
                           [&](Engine& engine) { return engine.devices().GetVideoDeviceNum(); });
}

// A throw returns nullptr, so a caller that reads the name checks it first.
VELMORA_EXPORT const char16_t* GetVideoDeviceName(int32_t index) {
  return HostCall<const char16_t*>(__func__, nullptr, [&](Engine& engine) {
    return engine.devices().GetVideoDeviceName(index);
  });
}

// Mirrors the video count and answers 0 on a throw.
VELMORA_EXPORT int32_t GetAudioDeviceNum(void) {
  return HostCall<int32_t>(__func__, 0,
                           [&](Engine& engine) { return engine.devices().GetAudioDeviceNum(); });
}

VELMORA_EXPORT const char16_t* GetAudioDeviceName(int32_t index) {
  return HostCall<const char16_t*>(__func__, nullptr, [&](Engine& engine) {
    return engine.devices().GetAudioDeviceName(index);
  });
}

// Takes no index, and a throw gives nullptr.
VELMORA_EXPORT const char16_t* GetDefaultAudioDeviceName(void) {
  return HostCall<const char16_t*>(__func__, nullptr, [&](Engine& engine) {
    return engine.devices().GetDefaultAudioDeviceName();
  });
}

// The string goes to the engine as it is, and this layer does not decide what it names; a throw
// gives format_count_code::kNotFound, a family separate from source_code.
VELMORA_EXPORT int32_t GetVideoFormatNum(const char16_t* nameOrDevice) {
  return HostCall<int32_t>(__func__, format_count_code::kNotFound, [&](Engine& engine) {
    return engine.devices().GetVideoFormatNum(nameOrDevice);
  });
}

// The engine fills the four out-pointers for format |index|, and no capacity is passed with
// outName; a throw returns source_code::kNotFound.
VELMORA_EXPORT int32_t GetVideoFormat(const char16_t* nameOrDevice,
                                      int32_t index,
                                      char16_t* outName,
                                      int32_t* outWidth,
                                      int32_t* outHeight,
                                      int32_t* outSixth) {
  return HostCall<int32_t>(__func__, source_code::kNotFound, [&](Engine& engine) {
    return engine.devices().GetVideoFormat(nameOrDevice, index, outName, outWidth, outHeight,
                                           outSixth);
  });
}

// Setting a format goes to engine.sources(), while listing formats goes to engine.devices().
VELMORA_EXPORT int32_t SetVideoFormat(const char16_t* name,
                                      int32_t width,
                                      int32_t height,
                                      int32_t rate) {
  return HostCall<int32_t>(__func__, source_code::kNotFound, [&](Engine& engine) {
    return engine.sources().SetVideoFormat(name, width, height, rate);
  });
}

// The engine fills the three out-pointers; a throw returns source_code::kNotFound.
VELMORA_EXPORT int32_t GetAudioFormat(const char16_t* name,
                                      int32_t* sampleRate,
                                      int32_t* bitsPerSample,
                                      int32_t* channels) {
  return HostCall<int32_t>(__func__, source_code::kNotFound, [&](Engine& engine) {
    return engine.sources().GetAudioFormat(name, sampleRate, bitsPerSample, channels);
  });
}

VELMORA_EXPORT int32_t SetAudioFormat(const char16_t* name,
                                      int32_t sampleRate,
                                      int32_t bitsPerSample,
                                      int32_t channels) {
  return HostCall<int32_t>(__func__, source_code::kNotFound, [&](Engine& engine) {
    return engine.sources().SetAudioFormat(name, sampleRate, bitsPerSample, channels);
  });
}

// |value| is passed through as it is, and its meaning lies with the engine.
VELMORA_EXPORT int32_t GetVideoColorInterface(const char16_t* name, int32_t value) {
  return HostCall<int32_t>(__func__, source_code::kNotFound, [&](Engine& engine) {
    return engine.sources().GetVideoColorInterface(name, value);
  });
}

// Returns false on a throw, which is the same value as the engine's own false, so a false result
// does not say which of the two happened.
VELMORA_EXPORT bool GetVideoColorSetting(const char16_t* name, void** buffer, int32_t* size) {
  return HostCall<bool>(__func__, false, [&](Engine& engine) {
    return engine.sources().GetVideoColorSetting(name, buffer, size);
  });
}

// The record and its byte size go to the engine without any check at this layer.
VELMORA_EXPORT bool SetVideoColorSetting(const char16_t* name, const void* record, int32_t size) {
  return HostCall<bool>(__func__, false, [&](Engine& engine) {
    return engine.sources().SetVideoColorSetting(name, record, size);
  });
}

// The coordinates are not range-checked here; a throw returns source_code::kNotFound.
VELMORA_EXPORT int32_t
SetScreenCoordinate(const char16_t* name, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e) {
  return HostCall<int32_t>(__func__, source_code::kNotFound, [&](Engine& engine) {
    return engine.sources().SetScreenCoordinate(name, a, b, c, d, e);
  });
}

// The bool exports from here down to SetAudioVolume return false on a throw, and their
// out-pointers are handed to the engine to write.
VELMORA_EXPORT bool GetDuration(const char16_t* name, int32_t* duration) {
  return HostCall<bool>(__func__, false, [&](Engine& engine) {
    return engine.sources().GetDuration(name, duration);
  });
}

// The duration is returned directly, so a throw reads as 0.
VELMORA_EXPORT int32_t GetAudioFileDuration(const char16_t* name) {
  return HostCall<int32_t>(
      __func__, 0, [&](Engine& engine) { return engine.sources().GetAudioFileDuration(name); });
}

VELMORA_EXPORT bool IsPausable(const char16_t* name, bool* pausable) {
  return HostCall<bool>(
      __func__, false, [&](Engine& engine) { return engine.sources().IsPausable(name, pausable); });
}

VELMORA_EXPORT bool Pause(const char16_t* name) {
  return HostCall<bool>(__func__, false,
                        [&](Engine& engine) { return engine.sources().Pause(name); });
}

VELMORA_EXPORT bool IsSeekable(const char16_t* name, bool* seekable) {
  return HostCall<bool>(
      __func__, false, [&](Engine& engine) { return engine.sources().IsSeekable(name, seekable); });
}

VELMORA_EXPORT bool GetTime(const char16_t* name, int32_t* time) {
  return HostCall<bool>(__func__, false,
                        [&](Engine& engine) { return engine.sources().GetTime(name, time); });
}

VELMORA_EXPORT bool SetTime(const char16_t* name, int32_t time) {
  return HostCall<bool>(__func__, false,
                        [&](Engine& engine) { return engine.sources().SetTime(name, time); });
}

VELMORA_EXPORT bool GetAudioVolume(const char16_t* name, int32_t* volume) {
  return HostCall<bool>(__func__, false, [&](Engine& engine) {
    return engine.sources().GetAudioVolume(name, volume);
  });
}

// The volume goes through unchecked, and any range rule lies with the engine.
VELMORA_EXPORT bool SetAudioVolume(const char16_t* name, int32_t volume) {
  return HostCall<bool>(__func__, false, [&](Engine& engine) {
    return engine.sources().SetAudioVolume(name, volume);
  });
}

// The playing-file calls share playing_file_code::kNotFound as their result on a throw, a family
// apart from source_code.
VELMORA_EXPORT int32_t SetVideoPlayingFile(const char16_t* name) {
  return HostCall<int32_t>(__func__, playing_file_code::kNotFound, [&](Engine& engine) {
    return engine.sources().SetVideoPlayingFile(name);
  });
}

VELMORA_EXPORT int32_t SetAudioPlayingFile(const char16_t* name, const char16_t* file) {
  return HostCall<int32_t>(__func__, playing_file_code::kNotFound, [&](Engine& engine) {
    return engine.sources().SetAudioPlayingFile(name, file);
  });
}

// The engine writes |out|, and no capacity is passed with it.
VELMORA_EXPORT int32_t GetAudioPlayingFile(const char16_t* name, char16_t* out) {
  return HostCall<int32_t>(__func__, playing_file_code::kNotFound, [&](Engine& engine) {
    return engine.sources().GetAudioPlayingFile(name, out);
  });
}

VELMORA_EXPORT int32_t PlayAudioEffect(const char16_t* name, const char16_t* file) {
  return HostCall<int32_t>(__func__, playing_file_code::kNotFound, [&](Engine& engine) {
    return engine.sources().PlayAudioEffect(name, file);
  });
}

VELMORA_EXPORT int32_t SetPlayingMode(const char16_t* name, int32_t mode) {
  return HostCall<int32_t>(__func__, source_code::kNotFound, [&](Engine& engine) {
    return engine.sources().SetPlayingMode(name, mode);
  });
}

// StartSource returns a bool while StopSource returns a source_code value, so the two report
// failure differently; the producer test calls this right after adding the source and before
// starting the plug-in's producer.
VELMORA_EXPORT bool StartSource(const char16_t* name) {
  return HostCall<bool>(__func__, false,
                        [&](Engine& engine) { return engine.sources().StartSource(name); });
}

VELMORA_EXPORT int32_t StopSource(const char16_t* name) {
  return HostCall<int32_t>(__func__, source_code::kNotFound,
                           [&](Engine& engine) { return engine.sources().StopSource(name); });
}

// The callback pointer goes to the engine together with the source name, while
// DispatchVideoStopFunc takes only the name.
VELMORA_EXPORT int32_t RegVideoStopFunc(const char16_t* name, void (*callback)(void)) {
  return HostCall<int32_t>(__func__, source_code::kNotFound, [&](Engine& engine) {
    return engine.sources().RegVideoStopFunc(name, callback);
  });
}

// There is no result to report, so this uses HostCallVoid; the host-thread check still runs first.
VELMORA_EXPORT void DispatchVideoStopFunc(const char16_t* name) {
  HostCallVoid(__func__, [&](Engine& engine) { engine.sources().DispatchVideoStopFunc(name); });
}

// The flag and the path pass through together, and the video and audio variants differ only in
// which engine method they reach.
VELMORA_EXPORT int32_t SetVideoTimestampFlag(const char16_t* name,
                                             bool flag,
                                             const char16_t* path) {
  return HostCall<int32_t>(__func__, source_code::kNotFound, [&](Engine& engine) {
    return engine.sources().SetVideoTimestampFlag(name, flag, path);
  });
}

VELMORA_EXPORT int32_t SetAudioTimestampFlag(const char16_t* name,
                                             bool flag,
                                             const char16_t* path) {
  return HostCall<int32_t>(__func__, source_code::kNotFound, [&](Engine& engine) {
    return engine.sources().SetAudioTimestampFlag(name, flag, path);
  });
}

// Pulls the latest picture: |size| carries the buffer's capacity in, and the return value is a
// byte count. In the producer test a 64x48 picture at 24 bits returns 64*48*3 = 9216, with |bits|
// 24 and a timestamp above the one passed in. A throw gives pull_code::kNoNewData, so a failed
// call looks like nothing new.
VELMORA_EXPORT int32_t GetVideoSourceImage(const char16_t* name,
                                           uint32_t* timestamp,
                                           int32_t* bitsPerPixel,
                                           void* buffer,
                                           int32_t* size,
                                           uint32_t maxAgeMs) {
  return HostCall<int32_t>(__func__, pull_code::kNoNewData, [&](Engine& engine) {
    return engine.sources().GetVideoSourceImage(name, timestamp, bitsPerPixel, buffer, size,
                                                maxAgeMs);
  });
}

// Takes the same arguments as GetVideoSourceImage, but a throw gives display_code::kNotFound
// rather than pull_code::kNoNewData.
VELMORA_EXPORT int32_t GetDisplaySourceImage(const char16_t* name,
                                             uint32_t* timestamp,
                                             int32_t* bitsPerPixel,
                                             void* buffer,
                                             int32_t* size,
                                             uint32_t maxAgeMs) {
  return HostCall<int32_t>(__func__, display_code::kNotFound, [&](Engine& engine) {
    return engine.sources().GetDisplaySourceImage(name, timestamp, bitsPerPixel, buffer, size,
                                                  maxAgeMs);
  });
}

// Audio pull with the same |size| convention and no bit depth; the producer test counts a block
// when the call returns 4096, the block size it configured, and expects the timestamps never to go
// back.
VELMORA_EXPORT int32_t GetAudioBuffer(const char16_t* name,
                                      uint32_t* timestamp,
                                      void* buffer,
                                      int32_t* size,
                                      uint32_t maxAgeMs) {
  return HostCall<int32_t>(__func__, pull_code::kNoNewData, [&](Engine& engine) {
    return engine.sources().GetAudioBuffer(name, timestamp, buffer, size, maxAgeMs);
  });
}

// IsVideoSource and IsAudioSource answer false on a throw; the death test calls IsVideoSource off
// the host thread to check that the process stops.
VELMORA_EXPORT bool IsVideoSource(const char16_t* name) {
  return HostCall<bool>(__func__, false,
                        [&](Engine& engine) { return engine.sources().IsVideoSource(name); });
}

VELMORA_EXPORT bool IsAudioSource(const char16_t* name) {
  return HostCall<bool>(__func__, false,
                        [&](Engine& engine) { return engine.sources().IsAudioSource(name); });
}

}  // extern "C"
