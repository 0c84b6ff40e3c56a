// Copyright the Velmora authors.
// CPcmBlockStore: the PCM blocks a sound plug-in has ready for the engine's pulls (GetAudioBuffer),
// kept in a five-slot CMyQueue. The audio capture plug-in's grabber callback puts each captured
// buffer here as it arrives; the media plug-ins put each block they pace out. The queue is made
// afresh (dropping what it held) when the block length changes.
//
// Thread-safe: Put on the producer's thread, TakeBuffer and queued() on any; one lock guards the
// queue, its block length and the copy out.

#ifndef PLUGINS_COMMON_PCM_BLOCK_STORE_H_
#define PLUGINS_COMMON_PCM_BLOCK_STORE_H_

#include <cstdint>
#include <memory>

#include "base/lock.h"
#include "plugins/common/my_queue.h"

class CPcmBlockStore {
 public:
  CPcmBlockStore();
  ~CPcmBlockStore();
  CPcmBlockStore(const CPcmBlockStore&) = delete;
  CPcmBlockStore& operator=(const CPcmBlockStore&) = delete;

  // Queues |length| bytes at |data| that arrived at |arrival_ms|. A null |data| stores nothing.
  void Put(uint32_t arrival_ms, const uint8_t* data, int length);

  // The engine's sound pull: pops the oldest block; with |max_age_ms| not 0, blocks older than
  // that as of |now_ms| are popped and dropped first. *timestamp gets each popped block's time.
  // Fits *size: copied into |buffer|, *size = its length, true. Too large: *size = its length,
  // false, and the block is gone. Nothing queued: false.
  bool TakeBuffer(uint32_t now_ms,
                  uint32_t* timestamp,
                  uint8_t* buffer,
                  int* size,
                  uint32_t max_age_ms);

  // Blocks queued now (for tests).
  int queued();

 private:
  base::Lock lock_;
  int block_size_ GUARDED_BY(lock_) = 0;
  std::unique_ptr<CMyQueue> queue_ GUARDED_BY(lock_);
};

#endif  // PLUGINS_COMMON_PCM_BLOCK_STORE_H_
