// Copyright the Velmora authors.

#include "engine/control/source_control.h"

#include "engine/control/engine.h"
#include "engine/control/result_codes.h"
#include "engine/control/scratch_pull.h"

namespace velmora {

namespace {

// Playback queries act on an entry that is not null and whose type has a picture or sound bit.
CSource* Playable(const SourceTable::Entry& entry) {
  // A null source yields null here whether or not the entry was found, so every playback query
  // treats an empty entry like a missing name.
  if (entry.source == nullptr)
    return nullptr;
  // Only the two type bits matter. A source whose type carries neither the video nor the audio bit
  // gives null, so the playback calls return false for it even though its name is in the table.
  return (entry.source->SourceType() & (VELMORA_SOURCE_VIDEO | VELMORA_SOURCE_AUDIO)) != 0
             ? entry.source
             : nullptr;
}

// The playing-file calls: not found when |table| has no entry under |name| or the call's argument
// is missing (|argument_given| false), a null entry when it holds no source, else success after
// |act| on the source.
template <typename Act>
int32_t OnPlayingEntry(const SourceTable::Table& table,
                       const char16_t* name,
                       bool argument_given,
                       Act act) {
  // The entry is copied by value. The callers below pass a bare table, so a name is looked up in
  // exactly one table with no fallback to the other.
  const SourceTable::Entry entry = SourceTable::Lookup(table, name);
  // The missing argument is folded into the not-found case, so SetAudioPlayingFile(name, nullptr)
  // on a present source returns kNotFound, not kNullEntry. kNullEntry is reached only when the
  // name is present and the argument is given.
  if (!entry.found || !argument_given)
    return playing_file_code::kNotFound;
  if (entry.source == nullptr)
    return playing_file_code::kNullEntry;
  // |act| runs only after both checks pass, so it never sees a null source.
  act(entry.source);
  return playing_file_code::kOk;
}

// SetVideoTimestampFlag / SetAudioTimestampFlag on the source found. A null path never reaches
// the plug-in, which would take it for a string.
int32_t MarkTimestamps(CSource* source, bool flag, const char16_t* path) {
  // Both failures share one code, so a caller cannot tell a missing source from a missing path.
  if (source == nullptr || path == nullptr)
    return source_code::kNotFound;
  source->Call(source->SetTimestampFlag, flag, path);
  return source_code::kOk;
}

}  // namespace

// Only the found flag is read, so an entry that holds a null source still counts as a video source
// here.
bool SourceControl::IsVideoSource(const char16_t* name) {
  return SourceTable::Lookup(engine_.table().video(), name).found;
}

bool SourceControl::IsAudioSource(const char16_t* name) {
  return SourceTable::Lookup(engine_.table().audio(), name).found;
}

// ---- formats and settings of sources ----

int32_t SourceControl::SetVideoFormat(const char16_t* name,
                                      int32_t width,
                                      int32_t height,
                                      int32_t rate) {
  CSource* source = engine_.table().FindVideo(name);
  if (source == nullptr)
    return source_code::kNotFound;
  // A running source is stopped before its format changes and is not restarted here. The host has
  // to call StartSource again afterwards.
  if (source->Call(source->IsRunning))
    source->Call(source->Stop);
  source->Call(source->SetVideoFormat, width, height, rate);
  return source_code::kOk;
}

int32_t SourceControl::GetAudioFormat(const char16_t* name,
                                      int32_t* sample_rate,
                                      int32_t* bits_per_sample,
                                      int32_t* channels) {
  // The audio table is searched first, so a name present in both tables reports the audio entry's
  // format.
  CSource* source = engine_.table().LookupAudioThenVideo(name).source;
  if (source == nullptr || sample_rate == nullptr || bits_per_sample == nullptr ||
      channels == nullptr)
    return source_code::kNotFound;
  // The plug-in's result is not checked, so kOk means only that the source and all three outputs
  // exist.
  source->Call(source->GetAudioFormat, sample_rate, bits_per_sample, channels);
  return source_code::kOk;
}

int32_t SourceControl::SetAudioFormat(const char16_t* name,
                                      int32_t sample_rate,
                                      int32_t bits_per_sample,
                                      int32_t channels) {
  // Unlike SetVideoFormat, the source is not stopped first; the plug-in gets the new format while
  // it may still be running.
  CSource* source = engine_.table().LookupAudioThenVideo(name).source;
  if (source == nullptr)
    return source_code::kNotFound;
  source->Call(source->SetAudioFormat, sample_rate, bits_per_sample, channels);
  return source_code::kOk;
}

int32_t SourceControl::GetVideoColorInterface(const char16_t* name, int32_t value) {
  CSource* source = engine_.table().FindVideo(name);
  if (source == nullptr)
    return source_code::kNotFound;
  // The plug-in's answer is dropped; kOk only confirms that a video source exists under |name|.
  source->Call(source->GetVideoColorInterface, value);
  return source_code::kOk;
}

bool SourceControl::GetVideoColorSetting(const char16_t* name, void** buffer, int32_t* size) {
  CSource* source = engine_.table().FindVideo(name);
  if (source == nullptr || buffer == nullptr || size == nullptr)
    return false;
  // Unlike the int32_t setters above, this returns the plug-in's own result, so false can come
  // from the lookup, a null output or the plug-in.
  return source->Call(source->GetVideoColorSetting, buffer, size);
}

bool SourceControl::SetVideoColorSetting(const char16_t* name, const void* record, int32_t size) {
  CSource* source = engine_.table().FindVideo(name);
  if (source == nullptr || record == nullptr)
    return false;
  // |size| reaches the plug-in unchecked; only |record| is tested for null.
  return source->Call(source->SetVideoColorSetting, record, size);
}

int32_t SourceControl::SetScreenCoordinate(const char16_t* name,
                                           int32_t a,
                                           int32_t b,
                                           int32_t c,
                                           int32_t d,
                                           int32_t e) {
  CSource* source = engine_.table().FindVideo(name);
  if (source == nullptr)
    return source_code::kNotFound;
  source->Call(source->SetScreenCoordinate, a, b, c, d, e);
  return source_code::kOk;
}

// ---- playback of file sources ----

bool SourceControl::GetDuration(const char16_t* name, int32_t* duration) {
  // Only the video table is searched. Audio files get their length through GetAudioFileDuration.
  CSource* source = Playable(SourceTable::Lookup(engine_.table().video(), name));
  if (source == nullptr || duration == nullptr)
    return false;
  *duration = source->Call(source->GetDuration, name);
  return true;
}

int32_t SourceControl::GetAudioFileDuration(const char16_t* name) {
  CSource* source = engine_.table().FindAudio(name);
  if (source == nullptr)
    return 0;
  // No type-bit check here, and not found returns 0, the same value a zero-length file gives.
  return source->Call(source->GetDuration, name);
}

bool SourceControl::IsPausable(const char16_t* name, bool* pausable) {
  // The video table is searched first, so a name present in both tables acts on its video entry.
  CSource* source = Playable(engine_.table().LookupVideoThenAudio(name));
  if (source == nullptr || pausable == nullptr)
    return false;
  *pausable = source->Call(source->IsPausable, name);
  return true;
}

bool SourceControl::Pause(const char16_t* name) {
  CSource* source = Playable(engine_.table().LookupVideoThenAudio(name));
  if (source == nullptr)
    return false;
  source->Call(source->Pause, name);
  return true;
}

bool SourceControl::IsSeekable(const char16_t* name, bool* seekable) {
  // Video table only, like GetDuration, while GetTime and Pause fall back to the audio table.
  CSource* source = Playable(SourceTable::Lookup(engine_.table().video(), name));
  if (source == nullptr || seekable == nullptr)
    return false;
  *seekable = source->Call(source->IsSeekable, name);
  return true;
}

bool SourceControl::GetTime(const char16_t* name, int32_t* time) {
  CSource* source = Playable(engine_.table().LookupVideoThenAudio(name));
  if (source == nullptr || time == nullptr)
    return false;
  *time = source->Call(source->GetTime, name);
  return true;
}

bool SourceControl::SetTime(const char16_t* name, int32_t time) {
  // SetTime searches only the video table, so a time read by GetTime from an audio-only source
  // cannot be written back through this call.
  CSource* source = Playable(SourceTable::Lookup(engine_.table().video(), name));
  if (source == nullptr)
    return false;
  source->Call(source->SetTime, name, time);
  return true;
}

bool SourceControl::GetAudioVolume(const char16_t* name, int32_t* volume) {
  CSource* source = Playable(engine_.table().LookupVideoThenAudio(name));
  if (source == nullptr || volume == nullptr)
    return false;
  *volume = source->Call(source->GetAudioVolume);
  return true;
}

bool SourceControl::SetAudioVolume(const char16_t* name, int32_t volume) {
  CSource* source = Playable(engine_.table().LookupVideoThenAudio(name));
  if (source == nullptr)
    return false;
  source->Call(source->SetAudioVolume, volume);
  return true;
}

// ---- playing files, start and stop ----

int32_t SourceControl::SetVideoPlayingFile(const char16_t* name) {
  // No extra argument exists, so the check is always true and |name| itself is handed to the
  // plug-in as the playing file.
  return OnPlayingEntry(engine_.table().video(), name, true,
                        [&](CSource* source) { source->Call(source->SetPlayingFile, name); });
}

int32_t SourceControl::SetAudioPlayingFile(const char16_t* name, const char16_t* file) {
  return OnPlayingEntry(engine_.table().audio(), name, file != nullptr,
                        [&](CSource* source) { source->Call(source->SetPlayingFile, file); });
}

int32_t SourceControl::GetAudioPlayingFile(const char16_t* name, char16_t* out) {
  // |out| must be non-null; the plug-in writes the file name into it, and no length travels with
  // it.
  return OnPlayingEntry(engine_.table().audio(), name, out != nullptr,
                        [&](CSource* source) { source->Call(source->GetPlayingFile, out); });
}

int32_t SourceControl::PlayAudioEffect(const char16_t* name, const char16_t* file) {
  return OnPlayingEntry(engine_.table().audio(), name, file != nullptr, [&](CSource* source) {
    // The effect is stopped first so the file is switched while idle. It is then started
    // unconditionally, so it plays even if the source was not running. Start's result is ignored.
    source->Call(source->Stop);
    source->Call(source->SetPlayingFile, file);
    source->Call(source->Start);
  });
}

int32_t SourceControl::SetPlayingMode(const char16_t* name, int32_t mode) {
  CSource* source = engine_.table().LookupAudioThenVideo(name).source;
  if (source == nullptr)
    return source_code::kNotFound;
  // |mode| reaches the plug-in unchanged as its cycle type; the audio table wins on a shared name.
  source->Call(source->SetCycleType, mode);
  return source_code::kOk;
}

bool SourceControl::StartSource(const char16_t* name) {
  CSource* source = engine_.table().LookupVideoThenAudio(name).source;
  if (source == nullptr)
    return false;
  // Returns Start's own result, so false can mean either no source or a plug-in that refused to
  // start.
  return source->Call(source->Start);
}

int32_t SourceControl::StopSource(const char16_t* name) {
  // Both tables are visited. A name in both has both sources stopped and returns kOk. A name in
  // only one table also returns kOk, and a name in neither returns kNotFound.
  int32_t stopped = source_code::kNotFound;
  for (CSource* source : {engine_.table().FindVideo(name), engine_.table().FindAudio(name)}) {
    if (source == nullptr)
      continue;
    stopped = source_code::kOk;
    // A source that is present but idle still counts as success; Stop is called only when it is
    // running.
    if (source->Call(source->IsRunning))
      source->Call(source->Stop);
  }
  return stopped;
}

int32_t SourceControl::RegVideoStopFunc(const char16_t* name, void (*callback)(void)) {
  CSource* source = engine_.table().FindVideo(name);
  if (source == nullptr)
    return source_code::kNotFound;
  // |callback| is passed through as given; no null check is made here.
  source->Call(source->SetVideoStopCallback, callback);
  return source_code::kOk;
}

void SourceControl::DispatchVideoStopFunc(const char16_t* name) {
  // Nothing is reported back; a missing name simply does nothing.
  if (CSource* source = engine_.table().FindVideo(name))
    source->Call(source->DispatchStopCallback);
}

int32_t SourceControl::SetVideoTimestampFlag(const char16_t* name,
                                             bool flag,
                                             const char16_t* path) {
  return MarkTimestamps(engine_.table().FindVideo(name), flag, path);
}

int32_t SourceControl::SetAudioTimestampFlag(const char16_t* name,
                                             bool flag,
                                             const char16_t* path) {
  return MarkTimestamps(engine_.table().FindAudio(name), flag, path);
}

// ---- pulling from one source ----

int32_t SourceControl::GetVideoSourceImage(const char16_t* name,
                                           uint32_t* timestamp,
                                           int32_t* bits_per_pixel,
                                           void* buffer,
                                           int32_t* size,
                                           uint32_t max_age_ms) {
  // |buffer| is not checked here; PullThroughScratch receives it together with |size|.
  CSource* source = engine_.table().FindVideo(name);
  if (source == nullptr || timestamp == nullptr || bits_per_pixel == nullptr || size == nullptr)
    return pull_code::kNotFound;
  const EngineFormats& formats = engine_.formats();
  // The first scratch capacity comes from the engine's output formats rather than from the
  // source's own format. The vector keeps its size between pulls.
  return PullThroughScratch(
      &source_image_scratch_,
      FirstScratchCapacity({formats.output_width, formats.output_height, 4}),
      [&](uint8_t* data, int32_t* length) {
        // The plug-in receives the address of |data| and the in/out |length|, so it may point at
        // its own memory instead of filling the scratch.
        return source->Call(source->GetOneImage, timestamp, bits_per_pixel, &data, length,
                            max_age_ms);
      },
      buffer, size);
}

int32_t SourceControl::GetDisplaySourceImage(const char16_t* name,
                                             uint32_t* timestamp,
                                             int32_t* bits_per_pixel,
                                             void* buffer,
                                             int32_t* size,
                                             uint32_t max_age_ms) {
  CSource* source = engine_.table().FindVideo(name);
  if (source == nullptr || timestamp == nullptr || bits_per_pixel == nullptr || size == nullptr)
    return display_code::kNotFound;
  // The plug-in writes straight into the host's buffer; without one it may only report a size.
  if (buffer == nullptr)
    *size = 0;
  // With no host buffer, |target| is null and |*size| was zeroed, so the plug-in can only report
  // the size it needs.
  auto* target = static_cast<uint8_t*>(buffer);
  // The call's result is ignored; the outcome is carried entirely by the size the plug-in leaves
  // in |*size|.
  source->Call(source->GetDisplayImage, timestamp, bits_per_pixel, &target, size, max_age_ms);
  // The return value is that size, so 0 means nothing was written or reported, not an error code.
  return *size;
}

int32_t SourceControl::GetAudioBuffer(const char16_t* name,
                                      uint32_t* timestamp,
                                      void* buffer,
                                      int32_t* size,
                                      uint32_t max_age_ms) {
  // The audio table comes first, with a fallback to video, so a video source with sound can be
  // pulled by name.
  CSource* source = engine_.table().LookupAudioThenVideo(name).source;
  if (source == nullptr || timestamp == nullptr || size == nullptr)
    return pull_code::kNotFound;
  const EngineFormats& formats = engine_.formats();
  // This has its own scratch, separate from the image pulls, and its first capacity comes from the
  // engine's sample rate, bits per sample and channels.
  return PullThroughScratch(
      &audio_scratch_,
      FirstScratchCapacity({formats.sample_rate, formats.bits_per_sample, formats.channels}),
      [&](uint8_t* data, int32_t* length) {
        // Unlike the image pull, there is no bits-per-pixel output; only the timestamp, the data
        // pointer and the length travel.
        return source->Call(source->GetAudioBuffer, timestamp, &data, length, max_age_ms);
      },
      buffer, size);
}

}  // namespace velmora
