// Copyright the Velmora authors.
// The audio plug-in's graph (DSAudioGraph) and its grabber callback, AudioBlockStore, which queues
// the device's PCM blocks for the engine's pulls.
//
// The grabber accepts 16-bit little-endian interleaved PCM; the device is asked for buffers of
// 1024 sample frames. Each buffer is stamped with the tick count at arrival and pushed into a
// five-slot CMyQueue; the engine pops the oldest. The queue is replaced when the buffer length
// changes; replacement, push, pop and the copy out all hold the store's lock.

#ifndef PLUGINS_CAPTURE_AUDIO_GRAPH_H_
#define PLUGINS_CAPTURE_AUDIO_GRAPH_H_

#include <memory>

#include "base/lock.h"
#include "plugins/capture/capture_device.h"
#include "plugins/capture/graph.h"
#include "plugins/capture/my_queue.h"

namespace capture {

class AudioBlockStore : public DSGrabberCallback {
 public:
  static constexpr int kFramesPerBuffer = 1024;

  // Streaming thread.
  void BufferCB(const uint8_t* data, int length) override;

  // The engine's sound pull (any thread): pops the oldest buffer; with |max_age_ms| not 0, buffers
  // older than that as of |now_ms| are popped and dropped first. *timestamp gets each popped
  // buffer's time. Fits *size: copied into |buffer|, *size = its length, true. Too large:
  // *size = its length, false, and the buffer is gone. Nothing queued: false.
  bool TakeBuffer(uint32_t now_ms,
                  uint32_t* timestamp,
                  uint8_t* buffer,
                  int* size,
                  uint32_t max_age_ms);

  // Buffers queued now (for tests).
  int queued();

 private:
  base::Lock lock_;  // guards buffer_size_ and queue_
  int buffer_size_ = 0;
  std::unique_ptr<CMyQueue> queue_;
};

class DSAudioGraph : public DSGraph {
 public:
  DSAudioGraph();

  // The device object the build reads and writes (not owned).
  void set_device(DSAudioCaptureDevice* device) { device_ = device; }

  // The audio graph build, run on every start of a stopped instance: a graph built before is
  // taken apart and built again, so a newly selected device or format takes effect. 0 or -1.
  int Build();

  AudioBlockStore& block_store() { return *block_store_; }

 private:
  void ApplyFormat();

  DSAudioCaptureDevice* device_ = nullptr;
  AudioBlockStore* const block_store_;  // owned by DSGraph
};

}  // namespace capture

#endif  // PLUGINS_CAPTURE_AUDIO_GRAPH_H_
