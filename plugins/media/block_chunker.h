// Copyright the Velmora authors.
// CBlockChunker: cuts a stream of PCM bytes into the fixed-size blocks the engine's mixer takes
// (it mixes only whole 4096-byte blocks). Bytes short of a block wait for the next call.
//
// Thread-safe: the streaming thread adds, the owner resets after a seek or a restart.

#ifndef PLUGINS_MEDIA_BLOCK_CHUNKER_H_
#define PLUGINS_MEDIA_BLOCK_CHUNKER_H_

#include <cstdint>
#include <functional>
#include <vector>

#include "base/lock.h"

namespace media {

// The block size of the engine's mixer.
constexpr int kSoundBlockBytes = 4096;

class CBlockChunker {
 public:
  // Appends |length| bytes and calls |emit| with every whole block now complete (under the
  // chunker's lock: |emit| must not call back into the chunker).
  void Add(const uint8_t* data, int length, const std::function<void(const uint8_t*)>& emit);
  // Drops the bytes waiting for a block.
  void Reset();
  int pending() const;

 private:
  mutable base::Lock lock_;
  std::vector<uint8_t> pending_ GUARDED_BY(lock_);
};

}  // namespace media

#endif  // PLUGINS_MEDIA_BLOCK_CHUNKER_H_
