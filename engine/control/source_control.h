// Copyright the Velmora authors.
// velmora::SourceControl: what the exports of velmora_engine.h do to a source by name once it is
// in the engine's tables: its formats and settings, playback of file sources, playing files,
// start and stop, callbacks and timestamp marking, and pulls from one source (through scratch
// buffers of its own). Codes as documented there and in result_codes.h. Host thread only; the
// plug-ins keep their buffers safe for the compositor and the mixer reading the same sources.

#ifndef ENGINE_CONTROL_SOURCE_CONTROL_H_
#define ENGINE_CONTROL_SOURCE_CONTROL_H_

#include <cstdint>
#include <vector>

namespace velmora {

class Engine;

class SourceControl {
 public:
  explicit SourceControl(Engine& engine) : engine_(engine) {}
  SourceControl(const SourceControl&) = delete;
  SourceControl& operator=(const SourceControl&) = delete;

  // ---- formats and settings of sources ----
  int32_t SetVideoFormat(const char16_t* name, int32_t width, int32_t height, int32_t rate);
  int32_t GetAudioFormat(const char16_t* name,
                         int32_t* sample_rate,
                         int32_t* bits_per_sample,
                         int32_t* channels);
  int32_t SetAudioFormat(const char16_t* name,
                         int32_t sample_rate,
                         int32_t bits_per_sample,
                         int32_t channels);
  int32_t GetVideoColorInterface(const char16_t* name, int32_t value);
  bool GetVideoColorSetting(const char16_t* name, void** buffer, int32_t* size);
  bool SetVideoColorSetting(const char16_t* name, const void* record, int32_t size);
  int32_t SetScreenCoordinate(const char16_t* name,
                              int32_t a,
                              int32_t b,
                              int32_t c,
                              int32_t d,
                              int32_t e);

  // ---- playback of file sources ----
  bool GetDuration(const char16_t* name, int32_t* duration);
  int32_t GetAudioFileDuration(const char16_t* name);
  bool IsPausable(const char16_t* name, bool* pausable);
  bool Pause(const char16_t* name);
  bool IsSeekable(const char16_t* name, bool* seekable);
  bool GetTime(const char16_t* name, int32_t* time);
  bool SetTime(const char16_t* name, int32_t time);
  bool GetAudioVolume(const char16_t* name, int32_t* volume);
  bool SetAudioVolume(const char16_t* name, int32_t volume);

  // ---- playing files, start and stop ----
  int32_t SetVideoPlayingFile(const char16_t* name);
  int32_t SetAudioPlayingFile(const char16_t* name, const char16_t* file);
  int32_t GetAudioPlayingFile(const char16_t* name, char16_t* out);
  int32_t PlayAudioEffect(const char16_t* name, const char16_t* file);
  int32_t SetPlayingMode(const char16_t* name, int32_t mode);
  bool StartSource(const char16_t* name);
  int32_t StopSource(const char16_t* name);
  int32_t RegVideoStopFunc(const char16_t* name, void (*callback)(void));
  void DispatchVideoStopFunc(const char16_t* name);
  int32_t SetVideoTimestampFlag(const char16_t* name, bool flag, const char16_t* path);
  int32_t SetAudioTimestampFlag(const char16_t* name, bool flag, const char16_t* path);

  // ---- pulling from one source ----
  int32_t GetVideoSourceImage(const char16_t* name,
                              uint32_t* timestamp,
                              int32_t* bits_per_pixel,
                              void* buffer,
                              int32_t* size,
                              uint32_t max_age_ms);
  int32_t GetDisplaySourceImage(const char16_t* name,
                                uint32_t* timestamp,
                                int32_t* bits_per_pixel,
                                void* buffer,
                                int32_t* size,
                                uint32_t max_age_ms);
  int32_t GetAudioBuffer(const char16_t* name,
                         uint32_t* timestamp,
                         void* buffer,
                         int32_t* size,
                         uint32_t max_age_ms);
  bool IsVideoSource(const char16_t* name);
  bool IsAudioSource(const char16_t* name);

 private:
  Engine& engine_;
  // Scratch buffers of the pulls: allocated on first use, grown, never shrunk.
  std::vector<uint8_t> source_image_scratch_;
  std::vector<uint8_t> audio_scratch_;
};

}  // namespace velmora

#endif  // ENGINE_CONTROL_SOURCE_CONTROL_H_
