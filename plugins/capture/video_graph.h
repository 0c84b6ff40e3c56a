// Copyright the Velmora authors.
// The camera plug-in's graph (DSVideoGraph) and its grabber callback, CameraPictureStore, which
// stores the camera's pictures for the engine's pulls.
//
// The grabber accepts 24-bit BGR. The store turns each picture into the engine's layout once
// (bottom-up rows padded to 4 bytes), stamps it with the tick count at arrival, applies the
// process-wide pacing schedule and writes it into a five-slot CFrameRing. Readers on engine
// threads pull from the ring; the ring is replaced (under a lock, readers holding their own
// reference) when the picture size changes, so no reader ever touches freed storage.

#ifndef PLUGINS_CAPTURE_VIDEO_GRAPH_H_
#define PLUGINS_CAPTURE_VIDEO_GRAPH_H_

#include <gst/video/video.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "base/frame_ring.h"
#include "base/lock.h"
#include "base/picture_notifier.h"
#include "plugins/capture/capture_device.h"
#include "plugins/capture/graph.h"

namespace capture {

class CameraPictureStore : public DSGrabberCallback {
 public:
  static constexpr int kRingSlots = 5;

  // Streaming thread. A picture is stamped with the time it was taken: its arrival less
  // |captured_ago_ms|, kept after the picture before it (stamps only grow).
  void SampleCB(GstSample* sample) override;
  void SampleCB(GstSample* sample, uint32_t captured_ago_ms) override;

  // Pacing: on with |rate| > 0 keeps an interval of 1000 / rate ms; a rate of 0 or less an
  // interval of 0. Any thread.
  void SetPacing(bool pacing, int rate);

  // The engine's picture pull (any thread): the oldest picture newer than *timestamp, skipping
  // pictures older than |max_age_ms| (0: any age) as of |now_ms|. *timestamp moves to each
  // picture looked at. Fits: copied into |buffer|, *size = its length, true. Too large:
  // *size = its length, false. None: false.
  bool ReadPicture(uint32_t now_ms,
                   uint32_t* timestamp,
                   uint8_t* buffer,
                   int* size,
                   uint32_t max_age_ms);

  // The size of the pictures stored now (0 before the first).
  int frame_size();

  // The engine's new-picture notification (SetPictureNotify): called after each stored picture.
  base::PictureNotifier& notifier() { return notifier_; }

 private:
  // Streaming-thread state: the picture in the engine's layout, reused from frame to frame.
  std::vector<uint8_t> staging_;
  gst::CapsPtr
      staging_caps_;  // the caps video_info_ was read from (held, so the pointer stays unique)
  GstVideoInfo video_info_{};

  bool stamped_ = false;
  uint32_t last_stamp_ms_ = 0;

  std::atomic<bool> pacing_{false};
  std::atomic<int32_t> interval_ms_{0};

  base::PictureNotifier notifier_;
  base::Lock ring_lock_;
  std::shared_ptr<CFrameRing> ring_ GUARDED_BY(ring_lock_);
  int frame_size_ GUARDED_BY(ring_lock_) = 0;
};

// One listed capture format of a device.
struct VideoFormatEntry {
  std::u16string name;  // "RGB24", "YUY2" or "MJPG"
  int32_t width;
  int32_t height;
};

// The capture formats of |capabilities| in the device's order: raw BGR as "RGB24", YUY2 as
// "YUY2", JPEG as "MJPG", each with its fixed size. Other subtypes and sizes given as ranges are
// not listed; equal entries are kept.
std::vector<VideoFormatEntry> ListVideoFormats(const GstCaps* capabilities);

class DSVideoGraph : public DSGraph {
 public:
  DSVideoGraph();

  // The device object the build reads and writes (not owned).
  void set_device(DSVideoCaptureDevice* device) { device_ = device; }

  // The camera graph build: once per graph; later calls succeed at once. 0 or -1.
  int Build();

  bool built() const { return built_; }
  CameraPictureStore& picture_store() { return *picture_store_; }

 private:
  void ApplyFormat();

  DSVideoCaptureDevice* device_ = nullptr;
  CameraPictureStore* const picture_store_;  // owned by DSGraph
  bool built_ = false;
};

}  // namespace capture

#endif  // PLUGINS_CAPTURE_VIDEO_GRAPH_H_
