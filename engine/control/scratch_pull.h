// Copyright the Velmora authors.
// Pulls through an engine scratch buffer: GetResultImage, GetVideoSourceImage and GetAudioBuffer
// let the producer copy into a buffer of the engine's own, then copy that into the host's buffer
// when it is large enough. Host thread only.

#ifndef ENGINE_CONTROL_SCRATCH_PULL_H_
#define ENGINE_CONTROL_SCRATCH_PULL_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "engine/control/result_codes.h"

namespace velmora {

// The first capacity of a scratch buffer derived from formats: the product of |factors| when
// every factor is positive and the product at most kMaxFirstScratchBytes, else 0 (the buffer then
// grows to what the first pull reports). Never overflows.
constexpr int64_t kMaxFirstScratchBytes = int64_t{64} << 20;
size_t FirstScratchCapacity(std::initializer_list<int64_t> factors);

// Makes |scratch| hold at least |bytes| bytes (never shrinks). False when the memory cannot be
// had; |scratch| is then unchanged.
bool GrowScratch(std::vector<uint8_t>* scratch, int64_t bytes);

// One pull. |scratch| is created with |first_capacity| bytes when empty. |read|(data, &length)
// asks the producer for one item into |data| with length = the scratch capacity; it returns true
// with the item's length, or false with length unchanged (nothing new) or set to a larger length
// (the item does not fit: the scratch grows and the item is passed over, its timestamp already
// handed to the caller). Results: the length, copied into |buffer| (*size set); no new data;
// buffer too small: *size (0 for a null |buffer|) is below the length, *size = the length.
template <typename Read>
int32_t PullThroughScratch(std::vector<uint8_t>* scratch,
                           size_t first_capacity,
                           Read&& read,
                           void* buffer,
                           int32_t* size) {
  if (scratch->empty() && !GrowScratch(scratch, static_cast<int64_t>(first_capacity)))
    return pull_code::kNoNewData;
  const size_t capacity = scratch->size();
  int32_t length = static_cast<int32_t>(capacity);
  const bool ok = read(scratch->data(), &length);
  if (!ok || length < 0 || static_cast<size_t>(length) > capacity) {
    // A producer that claims success with more than it was offered is treated as "too large".
    if (length > 0 && static_cast<size_t>(length) > capacity)
      GrowScratch(scratch, length);
    return pull_code::kNoNewData;
  }
  const int32_t host_capacity = buffer != nullptr ? *size : 0;
  *size = length;
  if (host_capacity < length)
    return pull_code::kBufferTooSmall;
  if (length > 0 && buffer != nullptr)
    std::memcpy(buffer, scratch->data(), static_cast<size_t>(length));
  return length;
}

}  // namespace velmora

#endif  // ENGINE_CONTROL_SCRATCH_PULL_H_
