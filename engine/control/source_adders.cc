// Copyright the Velmora authors.

#include "engine/control/source_adders.h"

#include <cstdio>
#include <optional>
#include <utility>

#include "base/log.h"
#include "base/utf16.h"
#include "engine/control/engine.h"
#include "engine/control/result_codes.h"

namespace velmora {

namespace {

// Passed to Load when there is no item, so the plug-in gets a list of zero entries instead of one
// entry that is null.
const VelmoraFileList kEmptyList{nullptr, 0};

// Uses find so that a lookup never inserts an empty entry, which operator[] would do.
bool Contains(const SourceTable::Table& table, const char16_t* name) {
  return table.find(name) != table.end();
}

// Tolerates null, and stops only a source that reports it is running.
void StopIfRunning(CSource* source) {
  if (source != nullptr && source->Call(source->IsRunning))
    source->Call(source->Stop);
}

// The codes an adder family answers for the ways adding fails. (Running out of memory throws, and
// the export answers its out-of-memory code.)
struct AdderCodes {
  // The code answered when MakeSource gives back null, that is, when the plug-in failed to load.
  int32_t load_failed;
  std::optional<int32_t> type_zero;  // none: the adder does not look at the source type
};

// Shared by AddVideoTavlin, AddVideoNetSource, AddVideoImageSource and AddMervex, so all four
// answer -3 for a failed load and -4 for source type 0.
constexpr AdderCodes kVideoCodes{add_video_code::kPluginNotLoaded, add_video_code::kNoSourceType};
constexpr AdderCodes kAudioNetCodes{add_audio_code::kPluginNotLoaded,
                                    add_audio_code::kNoSourceType};
// AddAudioTavlin and AddYsolde never check the source type; their entries in ResultText
// accordingly list only the first three audio codes.
constexpr AdderCodes kAudioFileCodes{add_audio_code::kPluginNotLoaded, std::nullopt};

// AddVideoTavlin / AddVideoNetSource / AddAudioNetSource: a media source kept in |table| only when
// its type has |wanted_bit|.
int32_t AddMediaSource(std::unique_ptr<CSource> source,
                       SourceTable::Table& table,
                       const char16_t* name,
                       int32_t wanted_bit,
                       const AdderCodes& codes) {
  // MakeSource has already taken the load error; only the family's code is left to return.
  if (source == nullptr)
    return codes.load_failed;
  const int32_t type = source->SourceType();
  // Both callers pass codes with |type_zero| set (kVideoCodes or kAudioNetCodes), so the
  // dereference has a value.
  if (type == 0)
    return *codes.type_zero;
  // A file without the wanted kind of content is not an error, but the engine has no use for the
  // source: it is destroyed (here) rather than left loaded without an owner.
  if ((type & wanted_bit) != 0)
    table[name] = std::move(source);
  // Answers 0 even when the source was dropped. For example, a file whose type lacks
  // VELMORA_SOURCE_VIDEO given to AddVideoTavlin returns 0 and adds no entry. The codes of the
  // video and audio families are both 0 here.
  return add_video_code::kOk;
}

// AddVideoImageSource / AddMervex / AddAudioTavlin / AddYsolde: one source per name in |table|,
// created by |make| the first time; each call adds |file| to its list.
template <typename Make>
int32_t AddFileListSource(SourceTable::Table& table,
                          const char16_t* name,
                          const char16_t* file,
                          const AdderCodes& codes,
                          Make make) {
  // The lookup uses find, so a failed |make| or a type-0 source leaves no entry behind under
  // |name|.
  auto it = table.find(name);
  if (it == table.end()) {
    std::unique_ptr<CSource> source = make();
    if (source == nullptr)
      return codes.load_failed;
    // The source type is checked only for the video families, and only on first creation; later
    // calls reuse the entry as it is.
    if (codes.type_zero.has_value() && source->SourceType() == 0)
      return *codes.type_zero;
    it = table.emplace(name, std::move(source)).first;
  }
  // An entry that holds null gets no file and still answers 0.
  if (CSource* source = it->second.get())
    source->Call(source->AddSourceFile, file);
  return add_video_code::kOk;
}

}  // namespace

// Loads the plug-in file for |kind|, giving it a one-item list holding |item|, or an empty list
// when |item| is null. On failure the source is destroyed, its load error is copied into
// |load_error| when that is given, and null is returned.
std::unique_ptr<CSource> SourceAdders::MakeSource(PluginKind kind,
                                                  const char16_t* item,
                                                  std::string* load_error) {
  // std::make_unique throws std::bad_alloc when memory runs out; the exception leaves this method
  // uncaught.
  auto source = std::make_unique<CSource>();
  const char16_t* items[] = {item};
  const VelmoraFileList list{items, 1};
  if (!source->Load(engine_.plugin_files().File(kind), item != nullptr ? &list : &kEmptyList)) {
    if (load_error != nullptr)
      *load_error = source->load_error();
    return nullptr;
  }
  return source;
}

// ---- adding ----

template <typename Configure>
int32_t SourceAdders::AddCaptureSource(PluginKind kind,
                                       SourceTable::Table& table,
                                       const char16_t* name,
                                       Configure configure) {
  // A null name shares -1 with an unknown device; the words for -1 cover both.
  if (name == nullptr)
    return add_capture_code::kNoDevice;
  // Adding a name that is already present is idempotent: the existing source is left as it is,
  // with no new device and no new format.
  if (Contains(table, name))
    return add_capture_code::kOk;
  std::u16string id;
  // The device is looked up by display name; the log then lists the names found, or names the
  // plug-in file when it found none.
  if (!engine_.devices().FindDeviceId(kind, name, &id)) {
    const std::string known = engine_.devices().KnownDeviceNames(kind);
    base::Log(
        base::kLogError, "engine",
        std::string("no ") + (kind == PluginKind::kCamera ? "camera" : "microphone") + " named \"" +
            base::UTF16ToUTF8(name) + "\"; " +
            (known.empty() ? "the plug-in " + engine_.plugin_files().File(kind) + " lists no device"
                           : "devices: " + known));
    return add_capture_code::kNoDevice;
  }
  // Capture plug-ins load with an empty list; the device is given afterwards through |configure|.
  std::unique_ptr<CSource> source = MakeSource(kind, nullptr);
  if (source == nullptr)
    return add_capture_code::kPluginNotLoaded;
  // |device| points into |id|, which lives only until this method returns, so |configure| must use
  // it during its call.
  const VelmoraDeviceId device{id.c_str(), static_cast<int32_t>(id.size())};
  // Configured before being stored, so the table never holds a capture source without a device.
  configure(source.get(), &device, engine_.formats());
  table[name] = std::move(source);
  return add_capture_code::kOk;
}

// A camera in the video table, opened at the engine's output size and frame rate, with its
// frame-rate adjustment flags.
int32_t SourceAdders::AddVideoCaptureSource(const char16_t* name) {
  return AddCaptureSource(
      PluginKind::kCamera, engine_.table().video(), name,
      [](CSource* source, const VelmoraDeviceId* device, const EngineFormats& formats) {
        source->Call(source->SetVideoDevice, device);
        source->Call(source->SetVideoFormat, formats.output_width, formats.output_height,
                     formats.frame_rate);
        source->Call(source->SetFlagAdjustCamFPS, formats.adjust_cam_fps, formats.adjust_cam_rate);
      });
}

// A microphone in the audio table, set to the engine's global sample rate, sample width and
// channel count.
int32_t SourceAdders::AddSorrin(const char16_t* name) {
  return AddCaptureSource(
      PluginKind::kAudioCapture, engine_.table().audio(), name,
      [](CSource* source, const VelmoraDeviceId* device, const EngineFormats& formats) {
        source->Call(source->SetAudioDevice, device);
        source->Call(source->SetAudioFormat, formats.sample_rate, formats.bits_per_sample,
                     formats.channels);
      });
}

// |a| to |e| go unchanged to the plug-in's SetScreenCoordinate.
int32_t SourceAdders::AddVideoScreenSource(const char16_t* name,
                                           int32_t a,
                                           int32_t b,
                                           int32_t c,
                                           int32_t d,
                                           int32_t e) {
  // The screen family has no null-argument code; its -1 words cover a null name.
  if (name == nullptr)
    return add_screen_code::kOutOfMemory;
  SourceTable::Table& table = engine_.table().video();
  if (Contains(table, name))
    return add_screen_code::kOk;
  std::string error;
  // |error| collects the plug-in's load error, which is written to stdout below.
  std::unique_ptr<CSource> source = MakeSource(PluginKind::kScreen, nullptr, &error);
  if (source == nullptr) {
    // The engine's only output: hosts log this line when the screen plug-in is missing.
    std::fputs(("failed error is " + error + "\n").c_str(), stdout);
    std::fflush(stdout);
    return add_screen_code::kPluginNotLoaded;
  }
  const EngineFormats& formats = engine_.formats();
  source->Call(source->SetVideoFormat, formats.output_width, formats.output_height, 24);
  source->Call(source->SetScreenCoordinate, a, b, c, d, e);
  table[name] = std::move(source);
  return add_screen_code::kOk;
}

// The media plug-in is loaded with |name| itself as its one item, the file or address, and the
// source is kept only if it has video.
int32_t SourceAdders::AddVideoTavlin(const char16_t* name) {
  if (name == nullptr)
    return add_video_code::kNullArgument;
  SourceTable::Table& table = engine_.table().video();
  if (Contains(table, name))
    return add_video_code::kOk;
  return AddMediaSource(MakeSource(PluginKind::kMedia, name), table, name, VELMORA_SOURCE_VIDEO,
                        kVideoCodes);
}

// The same path as AddVideoTavlin, so both share the video table and the video codes.
int32_t SourceAdders::AddVideoNetSource(const char16_t* name) {
  return AddVideoTavlin(name);
}

// A null name answers -1, whose audio words include a null name; the source is kept only if it has
// audio.
int32_t SourceAdders::AddAudioNetSource(const char16_t* name) {
  if (name == nullptr)
    return add_audio_code::kOutOfMemory;
  SourceTable::Table& table = engine_.table().audio();
  if (Contains(table, name))
    return add_audio_code::kOk;
  return AddMediaSource(MakeSource(PluginKind::kMedia, name), table, name, VELMORA_SOURCE_AUDIO,
                        kAudioNetCodes);
}

// The first call for |name| creates the source and loads it with |file|; every call then passes
// |file| to AddSourceFile.
int32_t SourceAdders::AddVideoImageSource(const char16_t* name, const char16_t* file) {
  if (name == nullptr || file == nullptr)
    return add_video_code::kNullArgument;
  return AddFileListSource(engine_.table().video(), name, file, kVideoCodes,
                           [&] { return MakeSource(PluginKind::kImage, file); });
}

int32_t SourceAdders::AddMervex(const char16_t* name, const char16_t* file) {
  if (name == nullptr || file == nullptr)
    return add_video_code::kNullArgument;
  return AddFileListSource(engine_.table().video(), name, file, kVideoCodes,
                           [&] { return MakeSource(PluginKind::kEffect, file); });
}

// Music files: a source is kept whatever its type, because kAudioFileCodes has no type check.
int32_t SourceAdders::AddAudioTavlin(const char16_t* name, const char16_t* file) {
  if (name == nullptr || file == nullptr)
    return add_audio_code::kOutOfMemory;
  return AddFileListSource(engine_.table().audio(), name, file, kAudioFileCodes,
                           [&] { return MakeSource(PluginKind::kMusic, file); });
}

int32_t SourceAdders::AddYsolde(const char16_t* name, const char16_t* file) {
  if (name == nullptr || file == nullptr)
    return add_audio_code::kOutOfMemory;
  return AddFileListSource(engine_.table().audio(), name, file, kAudioFileCodes,
                           [&] { return MakeSource(PluginKind::kAudioEffect, file); });
}

// ---- removing ----

int32_t SourceAdders::DeleteVideoSource(const char16_t* name) {
  // Every path answers 0, including a null name and a name that is not present.
  if (name == nullptr)
    return always_ok_code::kOk;
  // Takes the source out of the output layout before the source is taken and destroyed, so the
  // pipeline no longer refers to it.
  engine_.pipeline().UnsetOutputVideo(name, -1);
  // Take removes the entry and hands over ownership; StopIfRunning copes with a null result.
  std::unique_ptr<CSource> source = SourceTable::Take(engine_.table().video(), name);
  StopIfRunning(source.get());
  return always_ok_code::kOk;  // |source| goes here: the instance is destroyed, the plug-in
                               // unloaded
}

// Like DeleteVideoSource, but the stopped source is handed to Forget instead of being destroyed
// here.
int32_t SourceAdders::DeleteScreenSource(const char16_t* name) {
  if (name == nullptr)
    return always_ok_code::kOk;
  engine_.pipeline().UnsetOutputVideo(name, -1);
  std::unique_ptr<CSource> source = SourceTable::Take(engine_.table().video(), name);
  StopIfRunning(source.get());
  engine_.table().Forget(std::move(source));
  return always_ok_code::kOk;
}

int32_t SourceAdders::DeleteAudioSource(const char16_t* name) {
  SourceTable::Table& table = engine_.table().audio();
  // Unlike the video deleters, this one answers -1 for a null or unknown name.
  if (name == nullptr || !Contains(table, name))
    return source_code::kNotFound;
  // operator[] cannot insert here, since Contains has just found the name.
  CSource* source = table[name].get();
  // The source leaves the mixer before it is stopped and destroyed.
  engine_.pipeline().MixRemoveSource(source);
  StopIfRunning(source);
  // Erasing destroys the owned source.
  table.erase(name);
  return source_code::kOk;
}

int32_t SourceAdders::DeleteVideoImageSource(const char16_t* name, const char16_t* file) {
  if (file == nullptr)
    return always_ok_code::kOk;
  // An unknown name gets nothing done and still answers 0.
  if (CSource* source = engine_.table().FindVideo(name))
    source->Call(source->DeleteSourceFile, file);
  return always_ok_code::kOk;
}

int32_t SourceAdders::DeleteAudioFile(const char16_t* name, const char16_t* file) {
  if (name == nullptr || file == nullptr)
    return source_code::kNotFound;
  // Lookup tells an absent name apart from an entry that holds null, which gives -1 and -2
  // respectively.
  const SourceTable::Entry entry = SourceTable::Lookup(engine_.table().audio(), name);
  if (!entry.found)
    return source_code::kNotFound;
  if (entry.source == nullptr)
    return source_code::kNullEntry;
  entry.source->Call(entry.source->DeleteSourceFile, file);
  return source_code::kOk;
}

}  // namespace velmora
