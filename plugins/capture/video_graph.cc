// Copyright the Velmora authors.

#include "plugins/capture/video_graph.h"

#include <gst/video/video.h>

#include <cstring>

#include "base/tick_count.h"
#include "plugins/capture/camera_pacing.h"

namespace capture {

namespace {

// A JPEG source needs a decoder before colour conversion. Only the first structure of |format|
// decides which.
std::vector<const char*> VideoConverters(const GstCaps* format) {
  if (gst_caps_get_size(format) > 0 &&
      gst_structure_has_name(gst_caps_get_structure(format, 0), "image/jpeg"))
    return {"jpegdec", "videoconvert"};
  return {"videoconvert"};
}

// Both fields must be fixed integers, so a structure with width or height ranges fails and is
// skipped by callers.
bool FixedSize(const GstStructure* s, int* width, int* height) {
  return gst_structure_get_int(s, "width", width) && gst_structure_get_int(s, "height", height);
}

}  // namespace

// Walks the structures in device order and keeps duplicates. Only fixed-size JPEG, BGR and YUY2
// entries are listed; other raw formats such as I420 or NV12 yield nothing.
std::vector<VideoFormatEntry> ListVideoFormats(const GstCaps* capabilities) {
  std::vector<VideoFormatEntry> formats;
  const guint n = gst_caps_get_size(capabilities);
  for (guint i = 0; i < n; ++i) {
    const GstStructure* s = gst_caps_get_structure(capabilities, i);
    int width = 0;
    int height = 0;
    if (!FixedSize(s, &width, &height))
      continue;
    if (gst_structure_has_name(s, "image/jpeg")) {
      formats.push_back({u"MJPG", width, height});
      continue;
    }
    if (!gst_structure_has_name(s, "video/x-raw"))
      continue;
    // The format field holds one name or a list of names.
    const GValue* field = gst_structure_get_value(s, "format");
    std::vector<const char*> names;
    if (field != nullptr && G_VALUE_HOLDS_STRING(field)) {
      names.push_back(g_value_get_string(field));
    } else if (field != nullptr && GST_VALUE_HOLDS_LIST(field)) {
      for (guint k = 0; k < gst_value_list_get_size(field); ++k) {
        const GValue* item = gst_value_list_get_value(field, k);
        if (G_VALUE_HOLDS_STRING(item))
          names.push_back(g_value_get_string(item));
      }
    }
    // BGR is reported under the name RGB24; a list produces one entry per known name, in list
    // order.
    for (const char* name : names) {
      if (g_str_equal(name, "BGR"))
        formats.push_back({u"RGB24", width, height});
      else if (g_str_equal(name, "YUY2"))
        formats.push_back({u"YUY2", width, height});
    }
  }
  return formats;
}

// For pictures with no known capture delay: stamped at arrival.
void CameraPictureStore::SampleCB(GstSample* sample) {
  SampleCB(sample, 0);
}

// Per picture: refresh the cached video info, map the frame, stamp it, ask the shared pacing
// whether to keep it, turn it bottom-up into staging_, then store it in the ring and wake readers.
void CameraPictureStore::SampleCB(GstSample* sample, uint32_t captured_ago_ms) {
  GstBuffer* buffer = gst_sample_get_buffer(sample);
  GstCaps* caps = gst_sample_get_caps(sample);
  if (buffer == nullptr || caps == nullptr)
    return;
  // Caps are compared by pointer, so video_info_ is parsed again only when the sample carries a
  // different caps object. After a parse failure staging_caps_ stays empty, so the next sample
  // tries again.
  if (caps != staging_caps_.get()) {
    staging_caps_.reset();
    if (!gst_video_info_from_caps(&video_info_, caps))
      return;
    staging_caps_.reset(gst_caps_ref(caps));
  }
  GstVideoFrame frame;
  if (!gst_video_frame_map(&frame, &video_info_, buffer, GST_MAP_READ))
    return;
  const uint32_t arrival = base::TickCount();
  last_arrival_ms_.store(arrival, std::memory_order_relaxed);
  // The time the picture was taken, after the one before (the ring finds pictures by newer
  // stamps; the tick count wraps, so "after" is a wrapping difference).
  uint32_t taken = arrival - captured_ago_ms;
  // A wrapping difference keeps the stamps strictly rising. With the last stamp at 4294967290 and
  // taken at 5, the difference is 11, so taken is kept; a stamp equal to or before the last
  // becomes last + 1.
  if (stamped_ && static_cast<int32_t>(taken - last_stamp_ms_) <= 0)
    taken = last_stamp_ms_ + 1;

  bool admitted;
  {
    // The pacing state is shared by every camera store and guarded by its own lock. A refused
    // picture is dropped before any copy.
    SharedPacing& shared = SharedCameraPacing();
    base::AutoLock hold(shared.lock);
    admitted = shared.pacing.Admit(taken, pacing_.load(std::memory_order_relaxed),
                                   interval_ms_.load(std::memory_order_relaxed));
  }
  if (!admitted) {
    gst_video_frame_unmap(&frame);
    return;
  }

  // GStreamer delivers the picture top-down; the engine wants it bottom-up with rows padded to
  // 4 bytes. One pass turns it over into the staging buffer.
  const int width = GST_VIDEO_FRAME_WIDTH(&frame);
  const int height = GST_VIDEO_FRAME_HEIGHT(&frame);
  const int src_stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
  const auto* src = static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
  const size_t row_bytes = static_cast<size_t>(width) * 3;
  // Rounds each row up to a multiple of 4 bytes: width 3 gives 9 bytes, padded to 12; width 4
  // gives exactly 12.
  const size_t dst_stride = (row_bytes + 3) & ~static_cast<size_t>(3);
  const size_t length = dst_stride * static_cast<size_t>(height);
  // The buffer is reallocated only when the size changes. memcpy writes only row_bytes per row, so
  // the zeroed padding is never overwritten.
  if (staging_.size() != length)
    staging_.assign(length, 0);  // padding bytes stay zero
  for (int row = 0; row < height; ++row) {
    // Source row r lands in destination row height-1-r, so the first row delivered becomes the
    // last row in memory.
    std::memcpy(staging_.data() + dst_stride * static_cast<size_t>(height - 1 - row),
                src + static_cast<ptrdiff_t>(src_stride) * row, row_bytes);
  }
  gst_video_frame_unmap(&frame);

  std::shared_ptr<CFrameRing> ring;
  {
    base::AutoLock hold(ring_lock_);
    // A size change installs a new ring. A reader that copied the old shared_ptr keeps the old
    // ring alive until it lets go.
    if (!ring_ || frame_size_ != static_cast<int>(length)) {
      frame_size_ = static_cast<int>(length);
      ring_ = std::make_shared<CFrameRing>(kRingSlots, frame_size_);
    }
    ring = ring_;
  }
  // The marker is stepped once per admitted picture; refused pictures do not count toward closing
  // its file.
  timestamp_marker_.Step();
  stamped_ = true;
  last_stamp_ms_ = taken;
  ring->Write(taken, 24, staging_.data(), static_cast<int>(length));
  notifier_.Notify();
}

void CameraPictureStore::SetPacing(bool pacing, int rate) {
  // The rate becomes a whole-millisecond interval (30 gives 33); a rate of 0 or less gives 0.
  interval_ms_.store(rate > 0 ? 1000 / rate : 0, std::memory_order_relaxed);
  pacing_.store(pacing, std::memory_order_relaxed);
}

bool CameraPictureStore::ReadPicture(uint32_t now_ms,
                                     uint32_t* timestamp,
                                     uint8_t* buffer,
                                     int* size,
                                     uint32_t max_age_ms) {
  std::shared_ptr<CFrameRing> ring;
  {
    base::AutoLock hold(ring_lock_);
    ring = ring_;
  }
  if (!ring)
    return false;
  const int capacity = *size;
  // At most kRingSlots + 1 reads, so passing over stale pictures always ends.
  for (int visits = 0; visits <= kRingSlots; ++visits) {
    uint32_t found = *timestamp;  // Read writes it only when it finds a newer picture
    int format = 0;
    int length = capacity;
    const bool fits = ring->Read(&found, &format, buffer, &length, *timestamp, 0);
    // A failed read that did not move the stamp means nothing newer is in the ring. A failed read
    // that did move it means the buffer is too small: the caller gets the needed size and the
    // picture's stamp.
    if (!fits && found == *timestamp)
      return false;
    *timestamp = found;
    // The age is a wrapping difference, so it stays correct across tick-count wrap. A stale
    // picture's stamp is still passed back, so later calls start after it.
    if (max_age_ms != 0 && static_cast<uint32_t>(now_ms - found) > max_age_ms)
      continue;  // too old: passed over for good
    *size = length;
    return fits;
  }
  return false;
}

int CameraPictureStore::frame_size() {
  base::AutoLock hold(ring_lock_);
  return frame_size_;
}

// The cast relies on grabber_callback() returning the CameraPictureStore handed to DSGraph.
DSVideoGraph::DSVideoGraph()
    : DSGraph(std::make_unique<CameraPictureStore>()),
      picture_store_(static_cast<CameraPictureStore*>(grabber_callback())) {}

// Picks the first capability whose fixed size matches the device's requested size. If none
// matches, the source's format is left as it was.
void DSVideoGraph::ApplyFormat() {
  CaptureSource* bound = source();
  if (bound == nullptr || device_ == nullptr)
    return;
  const GstCaps* caps = bound->capabilities();
  const guint n = gst_caps_get_size(caps);
  for (guint i = 0; i < n; ++i) {
    const GstStructure* capability = gst_caps_get_structure(caps, i);
    int width = 0;
    int height = 0;
    if (!FixedSize(capability, &width, &height) || width != device_->width ||
        height != device_->height)
      continue;
    // The first capability of the requested size, whatever its subtype. A rate of 0 or less
    // keeps the capability's own rate.
    gst::StructurePtr chosen(gst_structure_copy(capability));
    // The upper bound keeps the int cast in range.
    if (device_->frame_rate > 0 && device_->frame_rate <= G_MAXINT) {
      gst_structure_set(chosen.get(), "framerate", GST_TYPE_FRACTION,
                        static_cast<int>(device_->frame_rate), 1, nullptr);
    }
    bound->SetFormat(chosen.get());
    return;
  }
}

// Runs once; later calls return 0 straight away. The grabber accepts only BGR. After a successful
// build, the device's width and height are replaced by the negotiated size.
int DSVideoGraph::Build() {
  if (built_)
    return 0;
  ApplyFormat();
  gst::CapsPtr accepted(
      gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGR", nullptr));
  BuildSteps steps{accepted.get(), &VideoConverters, false, DSGrabberCallback::kSampleMode};
  gst::CapsPtr connected;
  if (BuildCommon(steps, &connected) != 0)
    return -1;
  int width = 0;
  int height = 0;
  // The connected caps must carry a fixed size; otherwise the build fails and built_ stays false.
  if (gst_caps_get_size(connected.get()) == 0 ||
      !FixedSize(gst_caps_get_structure(connected.get(), 0), &width, &height))
    return -1;
  if (device_ != nullptr) {
    device_->width = width;
    device_->height = height;
  }
  built_ = true;
  return 0;
}

}  // namespace capture
