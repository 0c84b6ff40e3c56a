// Copyright the Velmora authors.

#include "plugins/capture/virtual_devices.h"

#include <gst/video/video.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "base/lock.h"
#include "base/media_clock.h"

namespace capture {

bool VirtualDevicesEnabled() {
  const char* value = std::getenv("VELMORA_VIRTUAL_DEVICES");
  return value != nullptr && (std::strcmp(value, "1") == 0 || std::strcmp(value, "sync") == 0);
}

bool VirtualSyncSource() {
  const char* value = std::getenv("VELMORA_VIRTUAL_DEVICES");
  return value != nullptr && std::strcmp(value, "sync") == 0;
}

namespace {

constexpr int64_t kSecondNs = 1000000000;
// Rates beyond this are not a camera's or a sound card's; the arithmetic below stays in 64 bits.
constexpr int kMaxRate = 1000000;

// Division that rounds toward negative infinity, where C++ truncates toward zero. FloorDiv(-1,
// kSecondNs) is -1, but -1 / kSecondNs is 0, so a media time before zero still maps to the second
// that contains it. |b| must not be 0; every caller here passes kSecondNs.
int64_t FloorDiv(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Zero or negative parts would divide by zero or flip signs. Capping both parts at kMaxRate keeps
// products such as within x num and den x kSecondNs well inside 64 bits.
bool RateUsable(int rate_num, int rate_den) {
  return rate_num > 0 && rate_den > 0 && rate_num <= kMaxRate && rate_den <= kMaxRate;
}

}  // namespace

// Worked case at 30/1 and media_ns 5,050,000,000: within is 50,000,000, m is 1, and the grid point
// lies at 33,333,333. The shift is 16,666,667 ns.
int64_t SyncGridShiftNs(int64_t media_ns, int rate_num, int rate_den) {
  if (!RateUsable(rate_num, rate_den))
    return 0;
  // The offset into the current second, always in [0, kSecondNs), even for negative media_ns,
  // because FloorDiv rounds down.
  const int64_t within = media_ns - FloorDiv(media_ns, kSecondNs) * kSecondNs;
  // Point m of the second lies at m x den / num seconds (rounded down to the nanosecond).
  const int64_t per_second = static_cast<int64_t>(rate_den) * kSecondNs;
  // The index of the last grid point at or before |within|. Multiplying before dividing keeps full
  // nanosecond precision.
  const int64_t m = within * rate_num / per_second;
  // That point is rounded down and never lies past |within|. The result is therefore at least 0
  // and under one frame interval.
  return within - m * per_second / rate_num;
}

// At 30/1 the interval is 33,333,333 ns. A picture at 6.99 s (off -10 ms) and one at 7.01 s (off
// +10 ms) both pass. The window is half-open, [-interval/2, +interval/2), so a steady stream puts
// exactly one picture in it.
bool SyncPictureIsWhite(int64_t media_ns, int rate_num, int rate_den) {
  if (!RateUsable(rate_num, rate_den))
    return false;
  const int64_t interval_ns = static_cast<int64_t>(rate_den) * kSecondNs / rate_num;
  // Rounds to the nearest whole second; a time exactly halfway rounds up.
  const int64_t nearest = FloorDiv(media_ns + kSecondNs / 2, kSecondNs) * kSecondNs;
  const int64_t off = media_ns - nearest;
  // Comparing 2 x off, rather than halving interval_ns, keeps the odd nanosecond of an odd
  // interval.
  return 2 * off >= -interval_ns && 2 * off < interval_ns;
}

void WriteSyncBurst(int16_t* samples, int frames, int channels, int rate, int64_t first_media_ns) {
  // Invalid arguments write nothing, and the buffer keeps whatever the generator put in it.
  if (samples == nullptr || frames <= 0 || channels <= 0 || rate <= 0 || rate > kMaxRate)
    return;
  constexpr int64_t kBurstNs = int64_t{kSyncBurstMs} * 1000000;
  for (int i = 0; i < frames; ++i) {
    // Each sample's time is computed from the first by its index, not summed step by step, so
    // rounding does not build up across a buffer. For example, sample 48 at 48000 Hz lies exactly
    // 1,000,000 ns after the first.
    const int64_t t = first_media_ns + int64_t{i} * kSecondNs / rate;
    const int64_t into = t - FloorDiv(t, kSecondNs) * kSecondNs;
    // Only samples in the first kSyncBurstMs of a second are written. At 48000 Hz that is 960
    // sample frames. The burst starts with the first sample whose time is at or after the whole
    // second.
    if (into >= kBurstNs)
      continue;
    // The phase is measured from the whole second, not from the buffer's start. Every burst
    // therefore has the same waveform wherever buffer boundaries fall.
    const double phase = 2.0 * M_PI * kSyncBurstHz * static_cast<double>(into) / kSecondNs;
    // 16383 is half of the 16-bit full scale of 32767. All channels of a frame get the same value.
    const auto value = static_cast<int16_t>(std::lround(16383.0 * std::sin(phase)));
    for (int c = 0; c < channels; ++c)
      samples[static_cast<size_t>(i) * static_cast<size_t>(channels) + static_cast<size_t>(c)] =
          value;
  }
}

const char16_t kVirtualCameraId[] = u"velmora-virtual:test-pattern-camera";
const char16_t kVirtualCameraName[] = u"Velmora Virtual Camera (test pattern)";
const char16_t kVirtualMicrophoneId[] = u"velmora-virtual:test-tone-microphone";
const char16_t kVirtualMicrophoneName[] = u"Velmora Virtual Microphone (test tone)";

namespace {

// One property's limits. Set accepts only values in [min, max]. The property starts at |preset|,
// and Set accepts kFlagsAuto only when |can_auto| is true.
struct Range {
  int32_t min, max, preset;
  bool can_auto;
};

// A set of device properties kept within their ranges. Values live here; |Apply| lets the
// camera push a changed value into its picture.
class VirtualControls : public DeviceControls {
 public:
  // Property i is position i of |ranges|. Every property starts at its preset in manual mode, even
  // where auto is allowed.
  template <size_t N>
  explicit VirtualControls(const std::array<Range, N>& ranges)
      : ranges_(ranges.begin(), ranges.end()) {
    for (const Range& r : ranges_) {
      values_.push_back(r.preset);
      flags_.push_back(kFlagsManual);
    }
  }

  // An out-of-range property or a null pointer returns false and leaves the outputs untouched. The
  // range check needs no lock because ranges_ is const.
  bool Get(int property, int32_t* value, int32_t* flags) override {
    if (property < 0 || property >= static_cast<int>(ranges_.size()) || value == nullptr ||
        flags == nullptr)
      return false;
    base::AutoLock hold(lock_);
    *value = values_[static_cast<size_t>(property)];
    *flags = flags_[static_cast<size_t>(property)];
    return true;
  }

  // Validation reads only the const ranges_, so it runs before the lock. A rejected call leaves
  // the old value and flags in place. For example, exposure (-13 to -1) rejects 0. Flags must be
  // exactly kFlagsManual, or exactly kFlagsAuto for a property that allows auto.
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
    // Apply runs after the lock is released; overrides read the stored value back through value(),
    // which takes the lock itself.
    Apply(property);
    return true;
  }

  // The property must already be known to be in range: unlike Get, this index is not checked.
  int32_t value(int property) {
    base::AutoLock hold(lock_);
    return values_[static_cast<size_t>(property)];
  }

 protected:
  // By default nothing happens, so a plain VirtualControls only stores values and reads them back.
  virtual void Apply(int /*property*/) {}

 private:
  const std::vector<Range> ranges_;
  base::Lock lock_;
  std::vector<int32_t> values_ GUARDED_BY(lock_);
  std::vector<int32_t> flags_ GUARDED_BY(lock_);
};

// Indexed by the picture property constants (kBrightness and the rest), so the order must match
// them. Only white balance and gain accept auto.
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

// Indexed by the camera property constants. Only exposure and focus accept auto.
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
      // Two controls feed one element property. With colour off, saturation is forced to 0.
      // Turning colour back on restores the stored saturation: for example, 150 gives 1.5.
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

  // A format chosen through format() wins; until one is chosen, the preset is used. The caps hold
  // a copy, so the caller may change them freely.
  gst::CapsPtr FormatCaps() const override {
    const GstStructure* chosen = format() != nullptr ? format() : preset_.get();
    return gst::CapsPtr(gst_caps_new_full(gst_structure_copy(chosen), nullptr));
  }

 protected:
  // Points the bin's ghost pad at |last|'s source pad.
  bool Expose(GstElement* last) {
    // Both pad references are dropped whatever happens. The result is false if either pad is
    // missing or the ghost pad refuses the target.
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

  // Prepare can run again after each format change. Each call rewrites the filter caps and re-aims
  // the ghost pad at the current end of the chain.
  bool Prepare() override {
    gst::CapsPtr format = FormatCaps();
    GstStructure* chosen = gst_caps_get_structure(format.get(), 0);
    const bool jpeg = gst_structure_has_name(chosen, "image/jpeg");
    // The picture is drawn raw; an MJPG format is encoded at the end of the chain, as a camera
    // that compresses in hardware would deliver it.
    gst::CapsPtr raw(gst_caps_copy(format.get()));
    // For MJPG the filter asks for raw I420 at the chosen size and rate, and jpegenc then encodes
    // it.
    if (jpeg) {
      GstStructure* s = gst_caps_get_structure(raw.get(), 0);
      gst_structure_set_name(s, "video/x-raw");
      gst_structure_set(s, "format", G_TYPE_STRING, "I420", nullptr);
    }
    g_object_set(filter_, "caps", raw.get(), nullptr);
    // The old balance-to-encoder link is removed first. A later MJPG Prepare can then link again,
    // and a switch to a raw format leaves the encoder unconnected in the bin.
    if (encoder_ != nullptr)
      gst_element_unlink(balance_, encoder_);
    // The encoder is made at most once and then kept in the bin for later MJPG formats.
    if (jpeg && encoder_ == nullptr) {
      encoder_ = gst_element_factory_make("jpegenc", "VirtualEncoder");
      if (encoder_ == nullptr || !gst_bin_add(GST_BIN(element()), encoder_))
        return false;
    }
    if (jpeg)
      return gst_element_link(balance_, encoder_) != FALSE && Expose(encoder_);
    // Raw formats leave the bin straight from the balance element.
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

  // |frames| sets the generator's buffer size and |rate| is unused. A count of 0 or less keeps the
  // current size, which is 1024 from creation.
  void SuggestBufferFrames(int frames, int /*rate*/) override {
    if (frames > 0)
      g_object_set(generator_, "samplesperbuffer", frames, nullptr);
  }

  // The tone needs no conversion, so the ghost pad targets the filter, which fixes the chosen rate
  // and channel count.
  bool Prepare() override {
    g_object_set(filter_, "caps", FormatCaps().get(), nullptr);
    return Expose(filter_);
  }
};

// The sync source's buffer probe: maps each buffer's time to the media clock and draws the
// burst or the white picture by it. Owned by the probe (freed with it); streaming thread only.
class SyncProbe {
 public:
  enum class Kind { kPicture, kSound };

  // The probe owns the new SyncProbe, and the destroy callback deletes it when the probe goes
  // away. Without a "src" pad nothing is attached. Only the local pad reference is dropped here;
  // the probe stays on the pad.
  static void Attach(GstElement* element, Kind kind) {
    GstPad* pad = gst_element_get_static_pad(element, "src");
    if (pad == nullptr)
      return;
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, &SyncProbe::OnBuffer, new SyncProbe(kind),
                      [](gpointer self) { delete static_cast<SyncProbe*>(self); });
    gst_object_unref(pad);
  }

 private:
  explicit SyncProbe(Kind kind) : kind_(kind) {}

  // A buffer may be shared, so it is made writable first. That may yield a copy, which is stored
  // back into |info| so the drawn buffer is the one passed downstream.
  static GstPadProbeReturn OnBuffer(GstPad* pad, GstPadProbeInfo* info, gpointer self) {
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (buffer == nullptr)
      return GST_PAD_PROBE_OK;
    buffer = gst_buffer_make_writable(buffer);
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    static_cast<SyncProbe*>(self)->Draw(pad, buffer);
    return GST_PAD_PROBE_OK;
  }

  // The media-clock time of |buffer|'s timestamp, in nanoseconds.
  std::optional<int64_t> MediaNs(GstPad* pad, GstBuffer* buffer) {
    // The PTS becomes running time through the pad's sticky segment; a fixed offset then moves it
    // onto the media clock.
    if (!GST_BUFFER_PTS_IS_VALID(buffer))
      return std::nullopt;
    GstEvent* event = gst_pad_get_sticky_event(pad, GST_EVENT_SEGMENT, 0);
    if (event == nullptr)
      return std::nullopt;
    const GstSegment* segment = nullptr;
    gst_event_parse_segment(event, &segment);
    const guint64 running =
        gst_segment_to_running_time(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
    gst_event_unref(event);
    if (!GST_CLOCK_TIME_IS_VALID(running))
      return std::nullopt;
    if (!media_at_zero_ns_) {
      // Where running time 0 lies on the media clock, read once: the two clocks both count
      // monotonic time, so the distance holds for the run.
      GstElement* element = gst_pad_get_parent_element(pad);
      GstClock* clock = element != nullptr ? gst_element_get_clock(element) : nullptr;
      if (clock != nullptr) {
        const GstClockTime now = gst_clock_get_time(clock);
        const GstClockTime base = gst_element_get_base_time(element);
        if (GST_CLOCK_TIME_IS_VALID(now) && now >= base)
          media_at_zero_ns_ = base::ProcessMs() * 1000000 - static_cast<int64_t>(now - base);
        gst_object_unref(clock);
      }
      if (element != nullptr)
        gst_object_unref(element);
      // With no clock yet, this buffer is left undrawn, and the next buffer tries again to read
      // the offset.
      if (!media_at_zero_ns_)
        return std::nullopt;
    }
    return *media_at_zero_ns_ + static_cast<int64_t>(running);
  }

  // Buffers with no media-clock time, or a pad with no negotiated caps yet, pass through
  // unchanged.
  void Draw(GstPad* pad, GstBuffer* buffer) {
    std::optional<int64_t> media_ns = MediaNs(pad, buffer);
    GstCaps* caps = gst_pad_get_current_caps(pad);
    if (!media_ns || caps == nullptr) {
      if (caps != nullptr)
        gst_caps_unref(caps);
      return;
    }
    if (kind_ == Kind::kPicture)
      DrawPicture(caps, buffer, *media_ns);
    else
      DrawSound(caps, buffer, *media_ns);
    gst_caps_unref(caps);
  }

  // Moves the picture onto the grid that meets each whole second (by the shift of the first
  // picture, kept for all) and makes the one at the second white.
  void DrawPicture(GstCaps* caps, GstBuffer* buffer, int64_t media_ns) {
    GstVideoInfo video;
    // The probe sits after the I420 caps filter, so only I420 is drawn; any other layout passes
    // untouched.
    if (!gst_video_info_from_caps(&video, caps) ||
        GST_VIDEO_INFO_FORMAT(&video) != GST_VIDEO_FORMAT_I420)
      return;
    const int num = GST_VIDEO_INFO_FPS_N(&video);
    const int den = GST_VIDEO_INFO_FPS_D(&video);
    // The shift is taken from the first picture with a usable time and kept for the run; at 30/1
    // and 5.05 s that is 16,666,667 ns. A rate SyncGridShiftNs rejects, such as 0/1, gives a shift
    // of 0.
    if (!shift_ns_)
      shift_ns_ = SyncGridShiftNs(media_ns, num, den);
    // A PTS smaller than the shift is left alone, so the unsigned clock time does not wrap.
    // media_ns moves only together with the PTS, so the white test matches the time the picture
    // carries.
    if (GST_BUFFER_PTS(buffer) >= static_cast<GstClockTime>(*shift_ns_)) {
      GST_BUFFER_PTS(buffer) -= static_cast<GstClockTime>(*shift_ns_);
      media_ns -= *shift_ns_;
    }
    if (!SyncPictureIsWhite(media_ns, num, den))
      return;
    GstVideoFrame frame;
    if (!gst_video_frame_map(&frame, &video, buffer, GST_MAP_WRITE))
      return;
    // White in I420: full luma; the grey's chroma is already neutral.
    auto* luma = static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
    const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
    // Only the luma plane is filled, each row up to the frame width. Stride padding and the chroma
    // planes stay as drawn.
    for (int row = 0; row < GST_VIDEO_FRAME_HEIGHT(&frame); ++row)
      std::memset(luma + static_cast<ptrdiff_t>(stride) * row, 235,
                  static_cast<size_t>(GST_VIDEO_FRAME_WIDTH(&frame)));
    gst_video_frame_unmap(&frame);
  }

  // media_ns is the time of the buffer's first sample frame. Any other sample format or missing
  // field leaves the buffer as it is.
  void DrawSound(GstCaps* caps, GstBuffer* buffer, int64_t media_ns) {
    const GstStructure* s = gst_caps_get_structure(caps, 0);
    int rate = 0, channels = 0;
    if (s == nullptr || g_strcmp0(gst_structure_get_string(s, "format"), "S16LE") != 0 ||
        !gst_structure_get_int(s, "rate", &rate) ||
        !gst_structure_get_int(s, "channels", &channels) || rate <= 0 || channels <= 0)
      return;
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_WRITE))
      return;
    // Each interleaved frame holds two bytes per channel: for stereo, 4 bytes, so 4096 bytes make
    // 1024 frames. Trailing bytes short of a whole frame are not written.
    const size_t frame_bytes = static_cast<size_t>(channels) * 2;
    WriteSyncBurst(reinterpret_cast<int16_t*>(map.data), static_cast<int>(map.size / frame_bytes),
                   channels, rate, media_ns);
    gst_buffer_unmap(buffer, &map);
  }

  const Kind kind_;
  // Each probe reads its own offset, so the camera and microphone each map their own stream.
  std::optional<int64_t> media_at_zero_ns_;
  std::optional<int64_t> shift_ns_;
};

// Makes one element per {factory, name} into |made| (in order). When a factory is not installed,
// reports the first one missing, releases the elements made and returns false.
template <size_t N>
bool MakeElements(const std::array<std::pair<const char*, const char*>, N>& wanted,
                  std::array<GstElement*, N>* made) {
  // Every element is attempted even after one fails, and only the first missing factory is
  // reported.
  const char* missing = nullptr;
  for (size_t i = 0; i < N; ++i) {
    (*made)[i] = gst_element_factory_make(wanted[i].first, wanted[i].second);
    if ((*made)[i] == nullptr && missing == nullptr)
      missing = wanted[i].first;
  }
  if (missing == nullptr)
    return true;
  gst::ReportMissingElement(missing);
  for (GstElement* e : *made) {
    // A newly made element holds a floating reference; ref_sink takes it over so that the unref
    // frees the element.
    if (e != nullptr)
      gst_object_unref(gst_object_ref_sink(e));
  }
  return false;
}

// Makes the bin named "Source" with an unconnected ghost source pad.
gst::ElementPtr MakeSourceBin() {
  // The ghost pad starts without a target; Prepare aims it later through Expose. Elements added to
  // the bin are owned by it.
  gst::ElementPtr bin = gst::MakeElement("bin", "Source");
  if (!bin)
    return nullptr;
  GstPad* ghost = gst_ghost_pad_new_no_target("src", GST_PAD_SRC);
  if (ghost == nullptr || !gst_element_add_pad(bin.get(), ghost))
    return nullptr;
  return bin;
}

}  // namespace

// The normal chain is generator, filter, balance. In sync mode it is generator, I420 filter,
// convert, filter, balance, with the probe drawing on the I420 filter's output before conversion.
std::unique_ptr<CaptureSource> CreateVirtualCamera() {
  gst::ElementPtr bin = MakeSourceBin();
  if (!bin)
    return nullptr;
  std::array<GstElement*, 3> elements{};
  if (!MakeElements<3>({{{"videotestsrc", "VirtualPattern"},
                         {"capsfilter", "VirtualFormat"},
                         {"videobalance", "VirtualBalance"}}},
                       &elements))
    return nullptr;
  auto [generator, filter, balance] = elements;
  // "is-live" makes the pattern produce in real time, and "horizontal-speed" moves it sideways by
  // 4 pixels each picture.
  g_object_set(generator, "is-live", TRUE, "horizontal-speed", 4, nullptr);
  gst_bin_add_many(GST_BIN(bin.get()), generator, filter, balance, nullptr);
  if (VirtualSyncSource()) {
    // The sync pictures are drawn in I420 and converted to the format chosen.
    std::array<GstElement*, 2> sync{};
    if (!MakeElements<2>(
            {{{"capsfilter", "VirtualSyncFormat"}, {"videoconvert", "VirtualSyncConvert"}}}, &sync))
      return nullptr;
    auto [drawn, convert] = sync;
    gst::CapsPtr i420(gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "I420", nullptr));
    g_object_set(drawn, "caps", i420.get(), nullptr);
    gst_util_set_object_arg(G_OBJECT(generator), "pattern", "solid-color");
    g_object_set(generator, "foreground-color", 0xff404040u, nullptr);  // dark grey
    gst_bin_add_many(GST_BIN(bin.get()), drawn, convert, nullptr);
    if (!gst_element_link_many(generator, drawn, convert, filter, balance, nullptr))
      return nullptr;
    // Attached where the buffers are still I420, which is the only layout DrawPicture draws.
    SyncProbe::Attach(drawn, SyncProbe::Kind::kPicture);
  } else if (!gst_element_link_many(generator, filter, balance, nullptr)) {
    return nullptr;
  }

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
  // Four sizes with three formats each make 12 structures, and every one allows 1 to 60 frames per
  // second. MJPG is "image/jpeg" with no format field; the raw formats carry theirs.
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
  // A fixed 640x480 YUY2 at 30 frames per second, used by FormatCaps until a format is chosen.
  gst::StructurePtr preset(gst_structure_new("video/x-raw", "format", G_TYPE_STRING, "YUY2",
                                             "width", G_TYPE_INT, 640, "height", G_TYPE_INT, 480,
                                             "framerate", GST_TYPE_FRACTION, 30, 1, nullptr));
  return std::make_unique<VirtualCamera>(std::move(bin), std::move(capabilities), generator, filter,
                                         balance, std::move(preset));
}

// The chain is generator then filter. In sync mode the generator plays silence and the probe on
// the filter writes the bursts into the negotiated S16LE buffers.
std::unique_ptr<CaptureSource> CreateVirtualMicrophone() {
  gst::ElementPtr bin = MakeSourceBin();
  if (!bin)
    return nullptr;
  std::array<GstElement*, 2> elements{};
  if (!MakeElements<2>({{{"audiotestsrc", "VirtualTone"}, {"capsfilter", "VirtualFormat"}}},
                       &elements))
    return nullptr;
  auto [generator, filter] = elements;
  g_object_set(generator, "is-live", TRUE, "freq", 440.0, "volume", 0.4, "samplesperbuffer", 1024,
               nullptr);
  gst_bin_add_many(GST_BIN(bin.get()), generator, filter, nullptr);
  if (!gst_element_link(generator, filter))
    return nullptr;
  if (VirtualSyncSource()) {
    gst_util_set_object_arg(G_OBJECT(generator), "wave", "silence");
    SyncProbe::Attach(filter, SyncProbe::Kind::kSound);
  }

  gst::CapsPtr capabilities(gst_caps_new_empty());
  // The order is 44100 stereo, 44100 mono, 48000 stereo, then 48000 mono.
  for (int rate : {44100, 48000}) {
    for (int channels : {2, 1}) {
      gst_caps_append_structure(
          capabilities.get(),
          gst_structure_new("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "layout",
                            G_TYPE_STRING, "interleaved", "rate", G_TYPE_INT, rate, "channels",
                            G_TYPE_INT, channels, nullptr));
    }
  }
  // The first structure, 44100 Hz stereo, becomes the preset used until a format is chosen.
  gst::StructurePtr preset(gst_structure_copy(gst_caps_get_structure(capabilities.get(), 0)));
  return std::make_unique<VirtualMicrophone>(std::move(bin), std::move(capabilities), generator,
                                             filter, std::move(preset));
}

}  // namespace capture
