// Copyright the Velmora authors.
// The source management operations behind the source exports of velmora_engine.h: adding and
// removing sources, devices and formats, playback of file sources, playing files, start and stop,
// and pulls from one source. Each function does what its export does and returns its codes (see
// velmora_engine.h); the exports only translate arguments. Host thread only: the tables are not
// locked, and the compositor and the mixer only use CSource pointers handed to them.
//
// Names are exact, case-sensitive UTF-16 keys. A null name is never found (and an adder given a
// null name or file refuses with -1).

#ifndef ENGINE_CONTROL_SOURCE_MANAGER_H_
#define ENGINE_CONTROL_SOURCE_MANAGER_H_

#include <cstdint>
#include <string>

class CSource;

namespace velmora {

// ---- lookup ----
// The source under |name| in the video or audio table; null when not there (or |name| is null).
CSource* FindVideoSource(const char16_t* name);
CSource* FindAudioSource(const char16_t* name);

// ---- adding ----
int32_t AddVideoCaptureSource(const char16_t* name);
int32_t AddVideoScreenSource(const char16_t* name,
                             int32_t a,
                             int32_t b,
                             int32_t c,
                             int32_t d,
                             int32_t e);
int32_t AddVideoTavlin(const char16_t* name);
int32_t AddVideoNetSource(const char16_t* name);
int32_t AddVideoImageSource(const char16_t* name, const char16_t* file);
int32_t AddMervex(const char16_t* name, const char16_t* file);
int32_t AddSorrin(const char16_t* name);
int32_t AddAudioTavlin(const char16_t* name, const char16_t* file);
int32_t AddAudioNetSource(const char16_t* name);
int32_t AddYsolde(const char16_t* name, const char16_t* file);

// ---- removing ----
int32_t DeleteVideoSource(const char16_t* name);
int32_t DeleteScreenSource(const char16_t* name);
int32_t DeleteAudioSource(const char16_t* name);
int32_t DeleteVideoImageSource(const char16_t* name, const char16_t* file);
int32_t DeleteAudioFile(const char16_t* name, const char16_t* file);

// ---- devices and formats ----
int32_t GetVideoDeviceNum();
const char16_t* GetVideoDeviceName(int32_t index);
int32_t GetAudioDeviceNum();
const char16_t* GetAudioDeviceName(int32_t index);
const char16_t* GetDefaultAudioDeviceName();
int32_t GetVideoFormatNum(const char16_t* name_or_device);
int32_t GetVideoFormat(const char16_t* name_or_device,
                       int32_t index,
                       char16_t* out_name,
                       int32_t* out_width,
                       int32_t* out_height,
                       int32_t* out_sixth);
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

}  // namespace velmora

#endif  // ENGINE_CONTROL_SOURCE_MANAGER_H_
