// Copyright the Velmora authors.
// Lookups, playback of file sources, playing files, start and stop, and pulls from one source.

#include <cstring>

#include "engine/control/engine_control.h"
#include "engine/control/engine_state.h"
#include "engine/control/source_manager.h"
#include "engine/sources/source.h"

namespace velmora {

namespace {

using SourceTable = std::map<std::u16string, CSource*>;

// The entry under |name|: found (possibly a null entry) or not.
struct Entry {
  bool found = false;
  CSource* source = nullptr;
};

Entry Lookup(const SourceTable& table, const char16_t* name) {
  if (name == nullptr)
    return {};
  auto it = table.find(name);
  if (it == table.end())
    return {};
  return {true, it->second};
}

// The video table, then (only for a name not found there) the audio table.
Entry LookupVideoThenAudio(const char16_t* name) {
  Entry entry = Lookup(Engine().video_sources, name);
  return entry.found ? entry : Lookup(Engine().audio_sources, name);
}

Entry LookupAudioThenVideo(const char16_t* name) {
  Entry entry = Lookup(Engine().audio_sources, name);
  return entry.found ? entry : Lookup(Engine().video_sources, name);
}

// Playback queries act on an entry that is not null and whose type has a picture or sound bit.
CSource* Playable(const Entry& entry) {
  if (entry.source == nullptr)
    return nullptr;
  return (entry.source->SourceType() & (VELMORA_SOURCE_VIDEO | VELMORA_SOURCE_AUDIO)) != 0
             ? entry.source
             : nullptr;
}

// The playing-file calls: -1 when |table| has no entry under |name| or the call's argument is
// missing (|argument_given| false), -2 when the entry is null, else 1 after |act| on the source.
template <typename Act>
int32_t OnPlayingEntry(const SourceTable& table,
                       const char16_t* name,
                       bool argument_given,
                       Act act) {
  const Entry entry = Lookup(table, name);
  if (!entry.found || !argument_given)
    return -1;
  if (entry.source == nullptr)
    return -2;
  act(entry.source);
  return 1;
}

}  // namespace

CSource* FindVideoSource(const char16_t* name) {
  return Lookup(Engine().video_sources, name).source;
}

CSource* FindAudioSource(const char16_t* name) {
  return Lookup(Engine().audio_sources, name).source;
}

bool IsVideoSource(const char16_t* name) {
  return Lookup(Engine().video_sources, name).found;
}

bool IsAudioSource(const char16_t* name) {
  return Lookup(Engine().audio_sources, name).found;
}

// ---- devices and formats of sources ----

int32_t SetVideoFormat(const char16_t* name, int32_t width, int32_t height, int32_t rate) {
  CSource* source = FindVideoSource(name);
  if (source == nullptr)
    return -1;
  if (source->Call(source->IsRunning))
    source->Call(source->Stop);
  source->Call(source->SetVideoFormat, width, height, rate);
  return 0;
}

int32_t GetAudioFormat(const char16_t* name,
                       int32_t* sample_rate,
                       int32_t* bits_per_sample,
                       int32_t* channels) {
  CSource* source = LookupAudioThenVideo(name).source;
  if (source == nullptr || sample_rate == nullptr || bits_per_sample == nullptr ||
      channels == nullptr)
    return -1;
  source->Call(source->GetAudioFormat, sample_rate, bits_per_sample, channels);
  return 0;
}

int32_t SetAudioFormat(const char16_t* name,
                       int32_t sample_rate,
                       int32_t bits_per_sample,
                       int32_t channels) {
  CSource* source = LookupAudioThenVideo(name).source;
  if (source == nullptr)
    return -1;
  source->Call(source->SetAudioFormat, sample_rate, bits_per_sample, channels);
  return 0;
}

int32_t GetVideoColorInterface(const char16_t* name, int32_t value) {
  CSource* source = FindVideoSource(name);
  if (source == nullptr)
    return -1;
  source->Call(source->GetVideoColorInterface, value);
  return 0;
}

bool GetVideoColorSetting(const char16_t* name, void** buffer, int32_t* size) {
  CSource* source = FindVideoSource(name);
  if (source == nullptr || buffer == nullptr || size == nullptr)
    return false;
  return source->Call(source->GetVideoColorSetting, buffer, size);
}

bool SetVideoColorSetting(const char16_t* name, const void* record, int32_t size) {
  CSource* source = FindVideoSource(name);
  if (source == nullptr || record == nullptr)
    return false;
  return source->Call(source->SetVideoColorSetting, record, size);
}

int32_t SetScreenCoordinate(const char16_t* name,
                            int32_t a,
                            int32_t b,
                            int32_t c,
                            int32_t d,
                            int32_t e) {
  CSource* source = FindVideoSource(name);
  if (source == nullptr)
    return -1;
  source->Call(source->SetScreenCoordinate, a, b, c, d, e);
  return 0;
}

// ---- playback of file sources ----

bool GetDuration(const char16_t* name, int32_t* duration) {
  CSource* source = Playable(Lookup(Engine().video_sources, name));
  if (source == nullptr || duration == nullptr)
    return false;
  *duration = source->Call(source->GetDuration, name);
  return true;
}

int32_t GetAudioFileDuration(const char16_t* name) {
  CSource* source = FindAudioSource(name);
  if (source == nullptr)
    return 0;
  return source->Call(source->GetDuration, name);
}

bool IsPausable(const char16_t* name, bool* pausable) {
  CSource* source = Playable(LookupVideoThenAudio(name));
  if (source == nullptr || pausable == nullptr)
    return false;
  *pausable = source->Call(source->IsPausable, name);
  return true;
}

bool Pause(const char16_t* name) {
  CSource* source = Playable(LookupVideoThenAudio(name));
  if (source == nullptr)
    return false;
  source->Call(source->Pause, name);
  return true;
}

bool IsSeekable(const char16_t* name, bool* seekable) {
  CSource* source = Playable(Lookup(Engine().video_sources, name));
  if (source == nullptr || seekable == nullptr)
    return false;
  *seekable = source->Call(source->IsSeekable, name);
  return true;
}

bool GetTime(const char16_t* name, int32_t* time) {
  CSource* source = Playable(LookupVideoThenAudio(name));
  if (source == nullptr || time == nullptr)
    return false;
  *time = source->Call(source->GetTime, name);
  return true;
}

bool SetTime(const char16_t* name, int32_t time) {
  CSource* source = Playable(Lookup(Engine().video_sources, name));
  if (source == nullptr)
    return false;
  source->Call(source->SetTime, name, time);
  return true;
}

bool GetAudioVolume(const char16_t* name, int32_t* volume) {
  CSource* source = Playable(LookupVideoThenAudio(name));
  if (source == nullptr || volume == nullptr)
    return false;
  *volume = source->Call(source->GetAudioVolume);
  return true;
}

bool SetAudioVolume(const char16_t* name, int32_t volume) {
  CSource* source = Playable(LookupVideoThenAudio(name));
  if (source == nullptr)
    return false;
  source->Call(source->SetAudioVolume, volume);
  return true;
}

// ---- playing files, start and stop ----

int32_t SetVideoPlayingFile(const char16_t* name) {
  return OnPlayingEntry(Engine().video_sources, name, true,
                        [&](CSource* source) { source->Call(source->SetPlayingFile, name); });
}

int32_t SetAudioPlayingFile(const char16_t* name, const char16_t* file) {
  return OnPlayingEntry(Engine().audio_sources, name, file != nullptr,
                        [&](CSource* source) { source->Call(source->SetPlayingFile, file); });
}

int32_t GetAudioPlayingFile(const char16_t* name, char16_t* out) {
  return OnPlayingEntry(Engine().audio_sources, name, out != nullptr,
                        [&](CSource* source) { source->Call(source->GetPlayingFile, out); });
}

int32_t PlayAudioEffect(const char16_t* name, const char16_t* file) {
  return OnPlayingEntry(Engine().audio_sources, name, file != nullptr, [&](CSource* source) {
    source->Call(source->Stop);
    source->Call(source->SetPlayingFile, file);
    source->Call(source->Start);
  });
}

int32_t SetPlayingMode(const char16_t* name, int32_t mode) {
  CSource* source = LookupAudioThenVideo(name).source;
  if (source == nullptr)
    return -1;
  source->Call(source->SetCycleType, mode);
  return 0;
}

bool StartSource(const char16_t* name) {
  CSource* source = LookupVideoThenAudio(name).source;
  if (source == nullptr)
    return false;
  return source->Call(source->Start);
}

int32_t StopSource(const char16_t* name) {
  int32_t stopped = -1;
  for (CSource* source : {FindVideoSource(name), FindAudioSource(name)}) {
    if (source == nullptr)
      continue;
    stopped = 0;
    if (source->Call(source->IsRunning))
      source->Call(source->Stop);
  }
  return stopped;
}

int32_t RegVideoStopFunc(const char16_t* name, void (*callback)(void)) {
  CSource* source = FindVideoSource(name);
  if (source == nullptr)
    return -1;
  source->Call(source->SetVideoStopCallback, callback);
  return 0;
}

void DispatchVideoStopFunc(const char16_t* name) {
  if (CSource* source = FindVideoSource(name))
    source->Call(source->DispatchStopCallback);
}

int32_t SetVideoTimestampFlag(const char16_t* name, bool flag, const char16_t* path) {
  CSource* source = FindVideoSource(name);
  // A null path never reaches the plug-in, which would take it for a string.
  if (source == nullptr || path == nullptr)
    return -1;
  source->Call(source->SetTimestampFlag, flag, path);
  return 0;
}

int32_t SetAudioTimestampFlag(const char16_t* name, bool flag, const char16_t* path) {
  CSource* source = FindAudioSource(name);
  // A null path never reaches the plug-in, which would take it for a string.
  if (source == nullptr || path == nullptr)
    return -1;
  source->Call(source->SetTimestampFlag, flag, path);
  return 0;
}

// ---- pulling from one source ----

int32_t GetVideoSourceImage(const char16_t* name,
                            uint32_t* timestamp,
                            int32_t* bits_per_pixel,
                            void* buffer,
                            int32_t* size,
                            uint32_t max_age_ms) {
  CSource* source = FindVideoSource(name);
  if (source == nullptr || timestamp == nullptr || bits_per_pixel == nullptr || size == nullptr)
    return -1;
  EngineState& engine = Engine();
  return PullThroughScratch(
      &engine.source_image_scratch,
      FirstScratchCapacity({engine.output_width, engine.output_height, 4}),
      [&](uint8_t* data, int32_t* length) {
        return source->Call(source->GetOneImage, timestamp, bits_per_pixel, &data, length,
                            max_age_ms);
      },
      buffer, size);
}

int32_t GetDisplaySourceImage(const char16_t* name,
                              uint32_t* timestamp,
                              int32_t* bits_per_pixel,
                              void* buffer,
                              int32_t* size,
                              uint32_t max_age_ms) {
  CSource* source = FindVideoSource(name);
  if (source == nullptr || timestamp == nullptr || bits_per_pixel == nullptr || size == nullptr)
    return -1;
  // The plug-in writes straight into the host's buffer; without one it may only report a size.
  if (buffer == nullptr)
    *size = 0;
  auto* target = static_cast<uint8_t*>(buffer);
  source->Call(source->GetDisplayImage, timestamp, bits_per_pixel, &target, size, max_age_ms);
  return *size;
}

int32_t GetAudioBuffer(const char16_t* name,
                       uint32_t* timestamp,
                       void* buffer,
                       int32_t* size,
                       uint32_t max_age_ms) {
  CSource* source = LookupAudioThenVideo(name).source;
  if (source == nullptr || timestamp == nullptr || size == nullptr)
    return -1;
  EngineState& engine = Engine();
  return PullThroughScratch(
      &engine.audio_scratch,
      FirstScratchCapacity({engine.sample_rate, engine.bits_per_sample, engine.channels}),
      [&](uint8_t* data, int32_t* length) {
        return source->Call(source->GetAudioBuffer, timestamp, &data, length, max_age_ms);
      },
      buffer, size);
}

}  // namespace velmora
