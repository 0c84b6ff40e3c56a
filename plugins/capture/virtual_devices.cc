// Copyright the Velmora authors.

#include "plugins/capture/virtual_devices.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/lock.h"

namespace capture {

bool VirtualDevicesEnabled() {
  const char* value = std::getenv("VELMORA_VIRTUAL_DEVICES");
  return value != nullptr && std::strcmp(value, "1") == 0;
}

const char16_t kVirtualCameraId[] = u"velmora-virtual:test-pattern-camera";
const char16_t kVirtualCameraName[] = u"Velmora Virtual Camera (test pattern)";
const char16_t kVirtualMicrophoneId[] = u"velmora-virtual:test-tone-microphone";
const char16_t kVirtualMicrophoneName[] = u"Velmora Virtual Microphone (test tone)";

namespace {

struct Range {
  int32_t min, max, preset;
  bool can_auto;
};

// A set of device properties kept within their ranges. Values live here; |Apply| lets the
// camera push a changed value into its picture.
class VirtualControls : public DeviceControls {
 public:
  template <size_t N>
  explicit VirtualControls(const std::array<Range, N>& ranges)
      : ranges_(ranges.begin(), ranges.end()) {
    for (const Range& r : ranges_) {
      values_.push_back(r.preset);
      flags_.push_back(kFlagsManual);
    }
  }

  bool Get(int property, int32_t* value, int32_t* flags) override {
    if (property < 0 || property >= static_cast<int>(ranges_.size()) || value == nullptr ||
        flags == nullptr)
      return false;
    base::AutoLock hold(lock_);
    *value = values_[static_cast<size_t>(property)];
    *flags = flags_[static_cast<size_t>(property)];
    return true;
  }

  bool Set(int property, int32_t value, int32_t flags) override {
    if (property < 0 || property >= static_cast<int>(ranges_.size()))
      return false;
    const Range& range = ranges_[static_cast<size_t>(property)];
    if (value < range.min || value > range.max)
      return false;
    if (flags != kFlagsManual && !(flags == kFlagsAuto && range.can_auto))
      return false;
    {
      base::AutoLock hold(lock_);
      values_[static_cast<size_t>(property)] = value;
      flags_[static_cast<size_t>(property)] = flags;
    }
    Apply(property);
    return true;
  }

  int32_t value(int property) {
    base::AutoLock hold(lock_);
    return values_[static_cast<size_t>(property)];
  }

 protected:
  virtual void Apply(int /*property*/) {}

 private:
  const std::vector<Range> ranges_;
  base::Lock lock_;
  std::vector<int32_t> values_ GUARDED_BY(lock_);
  std::vector<int32_t> flags_ GUARDED_BY(lock_);
};

constexpr std::array<Range, kPicturePropertyCount> kPictureRanges = {{
    {-100, 100, 0, false},     // brightness
    {0, 200, 100, false},      // contrast, percent
    {-180, 180, 0, false},     // hue, degrees
    {0, 200, 100, false},      // saturation, percent
    {0, 100, 50, false},       // sharpness
    {10, 500, 100, false},     // gamma, percent
    {0, 1, 1, false},          // colour enable
    {2800, 6500, 4600, true},  // white balance, kelvin
    {0, 1, 0, false},          // backlight compensation
    {0, 100, 0, true},         // gain
}};

constexpr std::array<Range, kCameraPropertyCount> kCameraRanges = {{
    {-180, 180, 0, false},   // pan, degrees
    {-90, 90, 0, false},     // tilt, degrees
    {-180, 180, 0, false},   // roll, degrees
    {100, 400, 100, false},  // zoom
    {-13, -1, -5, true},     // exposure, log2 seconds
    {0, 100, 0, false},      // iris
    {0, 250, 0, true},       // focus
}};

class VirtualPictureControls : public VirtualControls {
 public:
  explicit VirtualPictureControls(GstElement* balance)
      : VirtualControls(kPictureRanges), balance_(balance) {}

 private:
  void Apply(int property) override {
    switch (property) {
      case kBrightness:
        g_object_set(balance_, "brightness", value(kBrightness) / 100.0, nullptr);
        break;
      case kContrast:
        g_object_set(balance_, "contrast", value(kContrast) / 100.0, nullptr);
        break;
      case kHue:
        g_object_set(balance_, "hue", value(kHue) / 180.0, nullptr);
        break;
      case kSaturation:
      case kColorEnable:
        g_object_set(balance_, "saturation",
                     value(kColorEnable) != 0 ? value(kSaturation) / 100.0 : 0.0, nullptr);
        break;
      default:
        break;
    }
  }

  GstElement* const balance_;  // owned by the camera's bin
};

// Common body of the two virtual devices: a bin named "Source" around a test source and a caps
// filter, with a ghost source pad that Prepare points at the end of the chain.
class VirtualSource : public CaptureSource {
 public:
  VirtualSource(gst::ElementPtr bin,
                gst::CapsPtr capabilities,
                GstElement* generator,
                GstElement* filter,
                gst::StructurePtr preset)
      : CaptureSource(std::move(bin), std::move(capabilities)),
        generator_(generator),
        filter_(filter),
        preset_(std::move(preset)) {}

  gst::CapsPtr FormatCaps() const override {
    const GstStructure* chosen = format() != nullptr ? format() : preset_.get();
    return gst::CapsPtr(gst_caps_new_full(gst_structure_copy(chosen), nullptr));
  }

 protected:
  // Points the bin's ghost pad at |last|'s source pad.
  bool Expose(GstElement* last) {
    GstPad* ghost = gst_element_get_static_pad(element(), "src");
    GstPad* target = gst_element_get_static_pad(last, "src");
    const bool ok = ghost != nullptr && target != nullptr &&
                    gst_ghost_pad_set_target(GST_GHOST_PAD(ghost), target) != FALSE;
    if (target != nullptr)
      gst_object_unref(target);
    if (ghost != nullptr)
      gst_object_unref(ghost);
    return ok;
  }

  GstElement* const generator_;  // owned by the bin
  GstElement* const filter_;     // owned by the bin

 private:
  gst::StructurePtr preset_;
};

class VirtualCamera : public VirtualSource {
 public:
  VirtualCamera(gst::ElementPtr bin,
                gst::CapsPtr capabilities,
                GstElement* generator,
                GstElement* filter,
                GstElement* balance,
                gst::StructurePtr preset)
      : VirtualSource(std::move(bin),
                      std::move(capabilities),
                      generator,
                      filter,
                      std::move(preset)),
        balance_(balance),
        picture_(balance),
        camera_(kCameraRanges) {}

  bool Prepare() override {
    gst::CapsPtr format = FormatCaps();
    GstStructure* chosen = gst_caps_get_structure(format.get(), 0);
    const bool jpeg = gst_structure_has_name(chosen, "image/jpeg");
    // The picture is drawn raw; an MJPG format is encoded at the end of the chain, as a camera
    // that compresses in hardware would deliver it.
    gst::CapsPtr raw(gst_caps_copy(format.get()));
    if (jpeg) {
      GstStructure* s = gst_caps_get_structure(raw.get(), 0);
      gst_structure_set_name(s, "video/x-raw");
      gst_structure_set(s, "format", G_TYPE_STRING, "I420", nullptr);
    }
    g_object_set(filter_, "caps", raw.get(), nullptr);
    if (encoder_ != nullptr)
      gst_element_unlink(balance_, encoder_);
    if (jpeg && encoder_ == nullptr) {
      encoder_ = gst_element_factory_make("jpegenc", "VirtualEncoder");
      if (encoder_ == nullptr || !gst_bin_add(GST_BIN(element()), encoder_))
        return false;
    }
    if (jpeg)
      return gst_element_link(balance_, encoder_) != FALSE && Expose(encoder_);
    return Expose(balance_);
  }

  DeviceControls* picture_controls() override { return &picture_; }
  DeviceControls* camera_controls() override { return &camera_; }

 private:
  GstElement* const balance_;      // owned by the bin
  GstElement* encoder_ = nullptr;  // owned by the bin once made
  VirtualPictureControls picture_;
  VirtualControls camera_;
};

class VirtualMicrophone : public VirtualSource {
 public:
  using VirtualSource::VirtualSource;

  void SuggestBufferFrames(int frames, int /*rate*/) override {
    if (frames > 0)
      g_object_set(generator_, "samplesperbuffer", frames, nullptr);
  }

  bool Prepare() override {
    g_object_set(filter_, "caps", FormatCaps().get(), nullptr);
    return Expose(filter_);
  }
};

// Makes the bin named "Source" with an unconnected ghost source pad.
gst::ElementPtr MakeSourceBin() {
  gst::ElementPtr bin = gst::MakeElement("bin", "Source");
  if (!bin)
    return nullptr;
  GstPad* ghost = gst_ghost_pad_new_no_target("src", GST_PAD_SRC);
  if (ghost == nullptr || !gst_element_add_pad(bin.get(), ghost))
    return nullptr;
  return bin;
}

}  // namespace

std::unique_ptr<CaptureSource> CreateVirtualCamera() {
  gst::ElementPtr bin = MakeSourceBin();
  if (!bin)
    return nullptr;
  GstElement* generator = gst_element_factory_make("videotestsrc", "VirtualPattern");
  GstElement* filter = gst_element_factory_make("capsfilter", "VirtualFormat");
  GstElement* balance = gst_element_factory_make("videobalance", "VirtualBalance");
  if (generator == nullptr || filter == nullptr || balance == nullptr) {
    gst::ReportMissingElement(generator == nullptr ? "videotestsrc"
                              : filter == nullptr  ? "capsfilter"
                                                   : "videobalance");
    for (GstElement* e : {generator, filter, balance}) {
      if (e != nullptr)
        gst_object_unref(gst_object_ref_sink(e));
    }
    return nullptr;
  }
  g_object_set(generator, "is-live", TRUE, "horizontal-speed", 4, nullptr);
  gst_bin_add_many(GST_BIN(bin.get()), generator, filter, balance, nullptr);
  if (!gst_element_link_many(generator, filter, balance, nullptr))
    return nullptr;

  gst::CapsPtr capabilities(gst_caps_new_empty());
  // Like a webcam's list: the large sizes lead with the formats that need less bandwidth, so
  // format application (the first capability of a size) reaches each kind of format.
  struct Size {
    int width, height;
    const char* formats[3];
  };
  static const Size kSizes[] = {{320, 240, {"BGR", "YUY2", "MJPG"}},
                                {640, 480, {"BGR", "YUY2", "MJPG"}},
                                {1280, 720, {"YUY2", "BGR", "MJPG"}},
                                {1920, 1080, {"MJPG", "YUY2", "BGR"}}};
  for (const Size& size : kSizes) {
    for (const char* format : size.formats) {
      const bool jpeg = g_str_equal(format, "MJPG");
      GstStructure* s = gst_structure_new_empty(jpeg ? "image/jpeg" : "video/x-raw");
      if (!jpeg)
        gst_structure_set(s, "format", G_TYPE_STRING, format, nullptr);
      gst_structure_set(s, "width", G_TYPE_INT, size.width, "height", G_TYPE_INT, size.height,
                        "framerate", GST_TYPE_FRACTION_RANGE, 1, 1, 60, 1, nullptr);
      gst_caps_append_structure(capabilities.get(), s);
    }
  }
  gst::StructurePtr preset(gst_structure_new("video/x-raw", "format", G_TYPE_STRING, "YUY2",
                                             "width", G_TYPE_INT, 640, "height", G_TYPE_INT, 480,
                                             "framerate", GST_TYPE_FRACTION, 30, 1, nullptr));
  return std::make_unique<VirtualCamera>(std::move(bin), std::move(capabilities), generator, filter,
                                         balance, std::move(preset));
}

std::unique_ptr<CaptureSource> CreateVirtualMicrophone() {
  gst::ElementPtr bin = MakeSourceBin();
  if (!bin)
    return nullptr;
  GstElement* generator = gst_element_factory_make("audiotestsrc", "VirtualTone");
  GstElement* filter = gst_element_factory_make("capsfilter", "VirtualFormat");
  if (generator == nullptr || filter == nullptr) {
    gst::ReportMissingElement(generator == nullptr ? "audiotestsrc" : "capsfilter");
    for (GstElement* e : {generator, filter}) {
      if (e != nullptr)
        gst_object_unref(gst_object_ref_sink(e));
    }
    return nullptr;
  }
  g_object_set(generator, "is-live", TRUE, "freq", 440.0, "volume", 0.4, "samplesperbuffer", 1024,
               nullptr);
  gst_bin_add_many(GST_BIN(bin.get()), generator, filter, nullptr);
  if (!gst_element_link(generator, filter))
    return nullptr;

  gst::CapsPtr capabilities(gst_caps_new_empty());
  for (int rate : {44100, 48000}) {
    for (int channels : {2, 1}) {
      gst_caps_append_structure(
          capabilities.get(),
          gst_structure_new("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "layout",
                            G_TYPE_STRING, "interleaved", "rate", G_TYPE_INT, rate, "channels",
                            G_TYPE_INT, channels, nullptr));
    }
  }
  gst::StructurePtr preset(gst_structure_copy(gst_caps_get_structure(capabilities.get(), 0)));
  return std::make_unique<VirtualMicrophone>(std::move(bin), std::move(capabilities), generator,
                                             filter, std::move(preset));
}

}  // namespace capture
