// Copyright the Velmora authors.
// Kadrio.so, the camera capture plug-in: with the frame of export_frame.h and stub_exports.cc, the
// 59 exported functions (every name of the source plug-in contract but GetDefaultAudioDeviceName).
// They only check and translate arguments and call into the capture framework; the stubs give the
// fixed answers of a camera source.

#include <cstring>
#include <memory>
#include <vector>

#include "base/tick_count.h"
#include "plugins/capture/camera_pacing.h"
#include "plugins/capture/color_settings.h"
#include "plugins/capture/export_frame.h"
#include "plugins/capture/export_signatures.h"
#include "plugins/capture/stub_exports.h"
#include "plugins/capture/timestamp_marker.h"
#include "plugins/capture/video_graph.h"
#include "velmora_plugin.h"

namespace {

using base::Guarded;
using base::GuardedVoid;

// The instance record the engine holds as an opaque handle.
struct KadrioInstance {
  // Receives the same width, height and rate as the atomic fields below whenever SetVideoFormat
  // runs, so the device and the instance agree on the requested format.
  std::unique_ptr<capture::DSVideoCaptureDevice> device =
      std::make_unique<capture::DSVideoCaptureDevice>();
  // Holds the bound source, the picture store and the build; format queries, picture pulls, colour
  // settings, pacing and notification all go through it.
  std::unique_ptr<capture::DSVideoGraph> graph = std::make_unique<capture::DSVideoGraph>();
  std::u16string device_id;
  // Read by the compositor's thread while the host may set them.
  std::atomic<int32_t> width{640};
  std::atomic<int32_t> height{480};
  // GetVideoFormat reports 640 x 480 at 15 until SetVideoFormat stores other values.
  std::atomic<int32_t> frame_rate{15};
  std::atomic<int32_t> layer_type{VELMORA_LAYER_NONE};
  // Unlike layer_type these three are plain fields, written only by SetVideoLayerType.
  int32_t layer_value2 = 3;
  float layer_value3 = 0.2f;
  int32_t fade1 = 2;
  int32_t fade2 = 0;
  int32_t mix_mode = 3;
  float mix_value = 0.0f;
  // While false, PullPicture refuses every pull and IsFinished reports a non-null instance as
  // finished.
  std::atomic<bool> running{false};
  // Cached format list: FillFormats only fills it while it is empty.
  std::vector<capture::VideoFormatEntry> formats;
};

// No check of any kind: null stays null, and any other pointer is taken to be a KadrioInstance.
KadrioInstance* Cast(void* inst) {
  return static_cast<KadrioInstance*>(inst);
}

// One list for the whole module, shared by every instance and allocated once, so device indices
// mean the same thing to all instances.
capture::DeviceList& VideoDevices() {
  static auto* list = new capture::DeviceList(capture::DeviceCategory::kVideoInput);
  return *list;
}

// Handed to the module lifetime object below as its reset step; it empties the shared device list
// and resets the shared camera pacing and the timestamp counter.
void ResetModuleState() {
  VideoDevices().Clear();
  capture::ResetSharedCameraPacing();
  capture::ResetTimestampCounter();
}

// Created once on first use and passed to CAPTURE_FRAME_EXPORTS.
capture::ModuleLifetime& Module() {
  static auto* module = new capture::ModuleLifetime(&ResetModuleState);
  return *module;
}

// With no source bound yet the list stays empty, so a later call made after binding still fills
// it.
void FillFormats(KadrioInstance* k) {
  capture::CaptureSource* source = k->graph->source();
  if (k->formats.empty() && source != nullptr)
    k->formats = capture::ListVideoFormats(source->capabilities());
}

// Shared by GetOneImage and GetDisplayImage. On entry *size is the capacity of *buffer; on return
// it is the picture's byte count, or the size needed when the buffer is too small.
bool PullPicture(void* inst,
                 uint32_t* timestamp,
                 int32_t* bits_per_pixel,
                 uint8_t** buffer,
                 int32_t* size,
                 uint32_t max_age_ms) {
  KadrioInstance* k = Cast(inst);
  // Every pointer must be non-null and the instance must be running before the picture store is
  // touched.
  if (k == nullptr || timestamp == nullptr || bits_per_pixel == nullptr || buffer == nullptr ||
      size == nullptr || !k->running.load())
    return false;
  // The current tick is what ReadPicture measures a picture's age against when it applies
  // max_age_ms.
  const uint32_t now = base::TickCount();
  // length starts as the caller's capacity, and ReadPicture may overwrite it.
  int length = *size;
  if (!k->graph->picture_store().ReadPicture(now, timestamp, *buffer, &length, max_age_ms)) {
    // A failure that leaves length unchanged also leaves *size as the caller passed it.
    if (length != *size)
      *size = length;  // too small: the size the picture needs
    return false;
  }
  *bits_per_pixel = 24;
  *size = length;
  // Only a successful read sets *bits_per_pixel, which is always 24, and the final *size.
  return true;
}

}  // namespace

extern "C" {

// ---- common frame ----

CAPTURE_FRAME_EXPORTS(KadrioInstance, VELMORA_SOURCE_VIDEO, Module())

// A null handle is not finished (the audio plug-in answers a null handle the other way).
VELMORA_PLUGIN_EXPORT bool IsFinished(void* inst) {
  // A non-null instance is finished exactly when it is not running.
  return inst != nullptr && !Cast(inst)->running.load();
}

// ---- video ----

VELMORA_PLUGIN_EXPORT int32_t GetVideoDeviceNum(void* /*inst*/) {
  // The handle is ignored; the count comes from the module-wide list.
  return capture::DeviceCount(VideoDevices());
}

VELMORA_PLUGIN_EXPORT void GetVideoDeviceName(void* /*inst*/,
                                              int32_t index,
                                              char16_t* out_id,
                                              char16_t* out_name) {
  // Reads the same shared list as GetVideoDeviceNum, so an index below that count names a device
  // in that list.
  capture::DeviceName(VideoDevices(), index, out_id, out_name);
}

VELMORA_PLUGIN_EXPORT void SetVideoDevice(void* inst, const VelmoraDeviceId* id) {
  capture::SetDevice<KadrioInstance>(inst, id, capture::DeviceCategory::kVideoInput);
}

VELMORA_PLUGIN_EXPORT int32_t GetVideoFormatNum(void* inst) {
  if (inst == nullptr)
    return 0;
  // 0 is the fallback result passed to Guarded.
  return Guarded<int32_t>(0, [&] {
    // Fills the format list on first use, so the count here and the entries read by
    // GetVideoFormatParam come from the same list.
    FillFormats(Cast(inst));
    return static_cast<int32_t>(Cast(inst)->formats.size());
  });
}

VELMORA_PLUGIN_EXPORT void GetVideoFormatParam(void* inst,
                                               int32_t index,
                                               char16_t* out_name,
                                               int32_t* out_width,
                                               int32_t* out_height) {
  if (inst == nullptr)
    return;
  GuardedVoid([&] {
    KadrioInstance* k = Cast(inst);
    FillFormats(k);
    // An index outside the list leaves every output untouched.
    if (index < 0 || static_cast<size_t>(index) >= k->formats.size())
      return;
    const capture::VideoFormatEntry& entry = k->formats[static_cast<size_t>(index)];
    // The name is copied with its terminator into at most VELMORA_DEVICE_TEXT_CAPACITY units.
    base::U16CopyTerminated(entry.name, out_name, VELMORA_DEVICE_TEXT_CAPACITY);
    if (out_width != nullptr)
      *out_width = entry.width;
    if (out_height != nullptr)
      *out_height = entry.height;
  });
}

// The values are stored exactly as given, with no range checks.
VELMORA_PLUGIN_EXPORT void SetVideoFormat(void* inst, int32_t width, int32_t height, int32_t rate) {
  KadrioInstance* k = Cast(inst);
  if (k == nullptr)
    return;
  // These stores are atomic because the compositor's thread may read them while the host writes.
  k->width = width;
  k->height = height;
  k->frame_rate = rate;
  // The device gets the same three values as the instance.
  k->device->width = width;
  k->device->height = height;
  k->device->frame_rate = rate;
}

VELMORA_PLUGIN_EXPORT void GetVideoFormat(void* inst,
                                          int32_t* width,
                                          int32_t* height,
                                          int32_t* rate) {
  KadrioInstance* k = Cast(inst);
  if (k == nullptr)
    return;
  if (width != nullptr)
    *width = k->width;
  if (height != nullptr)
    *height = k->height;
  if (rate != nullptr)
    *rate = k->frame_rate;
}

VELMORA_PLUGIN_EXPORT int32_t GetVideoLayerType(void* inst) {
  // A null handle answers VELMORA_LAYER_NONE, the same value a new instance starts with.
  return inst != nullptr ? Cast(inst)->layer_type.load() : static_cast<int32_t>(VELMORA_LAYER_NONE);
}

VELMORA_PLUGIN_EXPORT void SetVideoLayerType(void* inst,
                                             int32_t layer,
                                             int32_t value2,
                                             float value3) {
  if (KadrioInstance* k = Cast(inst)) {
    // Only layer_type is atomic, so a reader on another thread may see a new layer type with old
    // values 2 and 3.
    k->layer_type = layer;
    k->layer_value2 = value2;
    k->layer_value3 = value3;
  }
}

VELMORA_PLUGIN_EXPORT void SetVideoFadeParam(void* inst, int32_t value1, int32_t value2) {
  capture::SetFadeParam<KadrioInstance>(inst, value1, value2);
}

VELMORA_PLUGIN_EXPORT void GetVideoFadeParam(void* inst, int32_t* value1, int32_t* value2) {
  capture::GetFadeParam<KadrioInstance>(inst, value1, value2);
}

VELMORA_PLUGIN_EXPORT void SetVideoMixParam(void* inst, int32_t mode, float value) {
  // Mode and value are stored as given.
  if (KadrioInstance* k = Cast(inst)) {
    k->mix_mode = mode;
    k->mix_value = value;
  }
}

VELMORA_PLUGIN_EXPORT void GetVideoMixParam(void* inst, int32_t* mode, float* value) {
  // Either output may be null and is then skipped.
  if (KadrioInstance* k = Cast(inst)) {
    if (mode != nullptr)
      *mode = k->mix_mode;
    if (value != nullptr)
      *value = k->mix_value;
  }
}

// GetOneImage and GetDisplayImage run the same pull through PullPicture, and both fall back to
// false.
VELMORA_PLUGIN_EXPORT bool GetOneImage(void* inst,
                                       uint32_t* timestamp,
                                       int32_t* bits_per_pixel,
                                       uint8_t** buffer,
                                       int32_t* size,
                                       uint32_t max_age_ms) {
  return Guarded(false, [&] {
    return PullPicture(inst, timestamp, bits_per_pixel, buffer, size, max_age_ms);
  });
}

VELMORA_PLUGIN_EXPORT bool GetDisplayImage(void* inst,
                                           uint32_t* timestamp,
                                           int32_t* bits_per_pixel,
                                           uint8_t** buffer,
                                           int32_t* size,
                                           uint32_t max_age_ms) {
  return Guarded(false, [&] {
    return PullPicture(inst, timestamp, bits_per_pixel, buffer, size, max_age_ms);
  });
}

// A device's own settings dialog has no counterpart here: the call builds the graph (without
// running it), as opening the dialog would, and returns.
VELMORA_PLUGIN_EXPORT void GetVideoColorInterface(void* inst, int32_t /*value*/) {
  // Build's result is discarded and value is ignored.
  if (inst != nullptr)
    GuardedVoid([&] { Cast(inst)->graph->Build(); });
}

VELMORA_PLUGIN_EXPORT bool GetVideoColorSetting(void* inst, void** buffer, int32_t* size) {
  KadrioInstance* k = Cast(inst);
  // The caller's buffer must hold at least kColorRecordBytes; every check happens before the
  // source is looked at.
  if (k == nullptr || buffer == nullptr || *buffer == nullptr || size == nullptr ||
      *size < capture::kColorRecordBytes)
    return false;
  return Guarded(false, [&] {
    capture::CaptureSource* source = k->graph->source();
    // Without a bound source this fails. Only a successful read sets *size, and then to exactly
    // kColorRecordBytes.
    if (source == nullptr ||
        !capture::ReadColorRecord(source->picture_controls(), source->camera_controls(),
                                  static_cast<uint8_t*>(*buffer)))
      return false;
    *size = capture::kColorRecordBytes;
    return true;
  });
}

VELMORA_PLUGIN_EXPORT bool SetVideoColorSetting(void* inst, const void* record, int32_t size) {
  KadrioInstance* k = Cast(inst);
  // Only the record's length is checked here; ApplyColorRecord receives the bytes without a size.
  if (k == nullptr || record == nullptr || size < capture::kColorRecordBytes)
    return false;
  return Guarded(false, [&] {
    capture::CaptureSource* source = k->graph->source();
    // With no bound source this returns false without touching any controls.
    return source != nullptr &&
           capture::ApplyColorRecord(source->picture_controls(), source->camera_controls(),
                                     static_cast<const uint8_t*>(record));
  });
}

VELMORA_PLUGIN_EXPORT void SetFlagAdjustCamFPS(void* inst, bool adjust, int32_t rate) {
  // Forwarded to the picture store whether or not the instance is running.
  if (inst != nullptr)
    Cast(inst)->graph->picture_store().SetPacing(adjust, rate);
}

VELMORA_PLUGIN_EXPORT void SetPictureNotify(void* inst,
                                            VelmoraPictureNotify notify,
                                            void* context) {
  // Notify and context are registered together on the picture store's notifier.
  if (inst != nullptr)
    Cast(inst)->graph->picture_store().notifier().Set(notify, context);
}

// ---- audio: a camera has none ----

VELMORA_PLUGIN_EXPORT int32_t GetAudioDeviceNum(void* /*inst*/) {
  return 0;
}
VELMORA_PLUGIN_EXPORT void GetAudioDeviceName(void* /*inst*/,
                                              int32_t /*index*/,
                                              char16_t* /*out_id*/,
                                              char16_t* /*out_name*/) {}
VELMORA_PLUGIN_EXPORT void SetAudioDevice(void* /*inst*/, const VelmoraDeviceId* /*id*/) {}
VELMORA_PLUGIN_EXPORT void GetAudioFormat(void* /*inst*/,
                                          int32_t* /*rate*/,
                                          int32_t* /*bits*/,
                                          int32_t* /*channels*/) {}
VELMORA_PLUGIN_EXPORT void SetAudioFormat(void* /*inst*/,
                                          int32_t /*rate*/,
                                          int32_t /*bits*/,
                                          int32_t /*channels*/) {}
VELMORA_PLUGIN_EXPORT void SetAudioFadeParam(void* /*inst*/, int32_t, int32_t) {}
VELMORA_PLUGIN_EXPORT void GetAudioFadeParam(void* /*inst*/, int32_t*, int32_t*) {}
VELMORA_PLUGIN_EXPORT bool GetAudioBuffer(void* /*inst*/,
                                          uint32_t* /*timestamp*/,
                                          uint8_t** /*buffer*/,
                                          int32_t* /*size*/,
                                          uint32_t /*max_age_ms*/) {
  // No audio buffer is ever produced, and the outputs are left untouched.
  return false;
}
VELMORA_PLUGIN_EXPORT int32_t GetAudioTrackNum(void* /*inst*/) {
  return 0;
}
VELMORA_PLUGIN_EXPORT int32_t GetAudioVolume(void* /*inst*/) {
  // Answers 0 here, where the audio plug-in answers 100.
  return 0;
}

}  // extern "C"

// Every export against the contract's signature; GetDefaultAudioDeviceName is the one name this
// plug-in does not implement.
CAPTURE_NOT_EXPORTED(GetDefaultAudioDeviceName)
CAPTURE_ASSERT_EXPORT_SIGNATURES()
