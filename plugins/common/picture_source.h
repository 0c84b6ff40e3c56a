// Copyright the Velmora authors.
// CPictureSource: the state every plug-in instance that delivers pictures (images, effects,
// screen, media) shares with the engine: the ring of delivered pictures, the requested format,
// the stored layer type and the running flag, and the picture pull of the source plug-in contract
// over them.
//
// The owner's producer thread delivers pictures (Deliver); the compositor's thread and the host
// pull them (Pull) and read the format; the host sets the format and the layer. Every method is
// safe from any thread: the ring has its own lock, the rest are atomics.

#ifndef PLUGINS_COMMON_PICTURE_SOURCE_H_
#define PLUGINS_COMMON_PICTURE_SOURCE_H_

#include <atomic>
#include <cstdint>

#include "base/frame_ring.h"
#include "base/picture_notifier.h"
#include "velmora_plugin.h"

namespace picture {

// Pictures per second when SetVideoFormat has not given a usable rate.
constexpr int kDefaultFramesPerSecond = 25;
// Rates above this are taken as this (timestamps are milliseconds and must rise).
constexpr int kMaxFramesPerSecond = 100;
// Five slots, as the camera plug-in keeps: a reader a few pictures behind still finds them.
constexpr int kDefaultRingSlots = 5;

class CPictureSource {
 public:
  // A ring of |ring_slots| pictures: the last ones delivered, for readers a few pictures behind.
  explicit CPictureSource(int ring_slots = kDefaultRingSlots);
  CPictureSource(const CPictureSource&) = delete;
  CPictureSource& operator=(const CPictureSource&) = delete;

  // The format the engine asked for. A rate outside 1..kMaxFramesPerSecond keeps the default
  // (or the maximum); sizes are stored as given.
  void SetRequestedFormat(int32_t width, int32_t height, int32_t rate);
  int32_t requested_width() const { return requested_width_.load(); }
  int32_t requested_height() const { return requested_height_.load(); }
  int32_t frames_per_second() const { return frames_per_second_.load(); }
  uint32_t frame_interval_ms() const { return 1000u / static_cast<uint32_t>(frames_per_second()); }

  // GetVideoFormat's answer: the size of the pictures being delivered (the requested size until
  // the first one) and the rate.
  void GetFormat(int32_t* width, int32_t* height, int32_t* rate) const;

  void set_layer(int32_t layer) { layer_.store(layer); }
  int32_t layer() const { return layer_.load(); }

  void set_running(bool running) { running_.store(running); }
  bool running() const { return running_.load(); }

  // Producer thread: stores one picture of |width| x |height| (|length| bytes, bottom-up,
  // |bits| 24 or 32) with base::TickCount() as its timestamp, or one more than the previous
  // timestamp when the clock has not moved on, so that every delivery is a new picture.
  void Deliver(const uint8_t* data, int length, int bits, int width, int height);

  // The picture pull of the contract (GetOneImage, GetDisplayImage): false while not running.
  bool Pull(uint32_t* timestamp,
            int32_t* bits_per_pixel,
            uint8_t** buffer,
            int32_t* size,
            uint32_t max_age_ms);

  // The engine's new-picture notification (SetPictureNotify): called after each Deliver.
  base::PictureNotifier& notifier() { return notifier_; }

  // Pictures delivered so far (for benchmarks and tests).
  uint64_t delivered() const { return delivered_.load(); }

 private:
  CFrameRing ring_;
  base::PictureNotifier notifier_;
  std::atomic<int32_t> requested_width_{0};
  std::atomic<int32_t> requested_height_{0};
  std::atomic<int32_t> frames_per_second_{kDefaultFramesPerSecond};
  std::atomic<int32_t> picture_width_{0};
  std::atomic<int32_t> picture_height_{0};
  std::atomic<int32_t> layer_{VELMORA_LAYER_NONE};
  std::atomic<bool> running_{false};
  std::atomic<uint32_t> last_timestamp_{0};  // written by the producer thread only
  std::atomic<uint64_t> delivered_{0};
};

}  // namespace picture

#endif  // PLUGINS_COMMON_PICTURE_SOURCE_H_
