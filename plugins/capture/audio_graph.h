// Copyright the Velmora authors.
// The audio plug-in's graph (DSAudioGraph) and its grabber callback, AudioBlockStore, which queues
// the device's PCM blocks for the engine's pulls.
//
// The grabber accepts 16-bit little-endian interleaved PCM; the device is asked for buffers of
// 1024 sample frames. Each buffer is stamped with the time its first sample was captured (the
// tick count at arrival less how long ago the pipeline's clock says that was: a sound card hands
// a buffer over once its samples are taken, a buffer's length after the first at least; pictures
// are stamped the same way, so sound and picture taken together carry the same time) and put
// into a CPcmBlockStore (a five-slot CMyQueue, made afresh when the buffer length changes); the
// engine pops the oldest.

#ifndef PLUGINS_CAPTURE_AUDIO_GRAPH_H_
#define PLUGINS_CAPTURE_AUDIO_GRAPH_H_

#include <memory>

#include "base/lock.h"
#include "plugins/capture/capture_device.h"
#include "plugins/capture/graph.h"
#include "plugins/common/pcm_block_store.h"

namespace capture {

class AudioBlockStore : public DSGrabberCallback {
 public:
  static constexpr int kFramesPerBuffer = 1024;

  // Streaming thread: the buffer, stamped with the capture time of its first sample
  // (|captured_ago_ms| before its arrival; each stamp after the one before), into the store.
  void BufferCB(const uint8_t* data, int length) override { BufferCB(data, length, 0); }
  void BufferCB(const uint8_t* data, int length, uint32_t captured_ago_ms) override;

  // The captured buffers, for the engine's sound pull (any thread).
  CPcmBlockStore& blocks() { return blocks_; }

 private:
  CPcmBlockStore blocks_;
  bool stamped_ = false;  // streaming thread only
  uint32_t last_stamp_ms_ = 0;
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
