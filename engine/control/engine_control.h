// Copyright the Velmora authors.
// The engine-wide operations behind the exports of velmora_engine.h: global formats, status, the
// composed result image and Terminate. Each function does what its export does; the exports only
// translate arguments. Host thread only (the engine state is not locked).

#ifndef ENGINE_CONTROL_ENGINE_CONTROL_H_
#define ENGINE_CONTROL_ENGINE_CONTROL_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace velmora {

void SetGlobalVideoFormat(int32_t width, int32_t height, int32_t frame_rate);
void SetGlobalAudioFormat(int32_t sample_rate, int32_t bits_per_sample, int32_t channels);
void SetPipVideoFormat(int32_t width, int32_t height);
void SetFlagAdjustCamFPS(bool adjust, int32_t frame_rate);

// Copies the status words into the pointers that are not null.
// GetRecordError: the errno of the running recording's failed write, 0 when none failed.
int32_t RecordError();

void GetStatus(int32_t* publishing, int32_t* recording, int32_t* muted);

// The next composed frame after *timestamp. Results: the frame length; -1 no compositor (or a
// null timestamp, format or size); -2 no frame newer than *timestamp (or one larger than the
// scratch buffer, which then grows); -3 the caller's buffer (*size bytes; null counts as 0) is
// too small, *size holds the needed length. With -2 after a grow and with -3, *timestamp and
// *format already name that frame.
int32_t GetResultImage(uint32_t* timestamp,
                       int32_t* format,
                       void* buffer,
                       int32_t* size,
                       uint32_t max_age_ms);

// Ends the outputs and the pipeline, stops every source (keeping them loaded and in their
// tables) and deletes the device query sources.
void Terminate();

// The first capacity of a scratch buffer derived from formats: the product of |factors| when
// every factor is positive and the product at most kMaxFirstScratchBytes, else 0 (the buffer then
// grows to what the first pull reports). Never overflows.
constexpr int64_t kMaxFirstScratchBytes = int64_t{64} << 20;
size_t FirstScratchCapacity(std::initializer_list<int64_t> factors);

// Makes |scratch| hold at least |bytes| bytes (never shrinks). False when the memory cannot be
// had; |scratch| is then unchanged.
bool GrowScratch(std::vector<uint8_t>* scratch, int64_t bytes);

// One pull through an engine scratch buffer, shared by GetResultImage, GetVideoSourceImage and
// GetAudioBuffer. |scratch| is created with |first_capacity| bytes when empty. |read|(data,
// &length) asks the producer for one item into |data| with length = the scratch capacity; it
// returns true with the item's length, or false with length unchanged (nothing new) or set to a
// larger length (the item does not fit: the scratch grows and the item is passed over, its
// timestamp already handed to the caller). Results: the length, copied into |buffer| (*size set);
// -2 nothing delivered; -3 *size (0 for a null |buffer|) is too small, *size = the length.
template <typename Read>
int32_t PullThroughScratch(std::vector<uint8_t>* scratch,
                           size_t first_capacity,
                           Read&& read,
                           void* buffer,
                           int32_t* size) {
  if (scratch->empty() && !GrowScratch(scratch, static_cast<int64_t>(first_capacity)))
    return -2;
  const size_t capacity = scratch->size();
  int32_t length = static_cast<int32_t>(capacity);
  const bool ok = read(scratch->data(), &length);
  if (!ok || length < 0 || static_cast<size_t>(length) > capacity) {
    // A producer that claims success with more than it was offered is treated as "too large".
    if (length > 0 && static_cast<size_t>(length) > capacity)
      GrowScratch(scratch, length);
    return -2;
  }
  const int32_t host_capacity = buffer != nullptr ? *size : 0;
  *size = length;
  if (host_capacity < length)
    return -3;
  if (length > 0 && buffer != nullptr)
    std::memcpy(buffer, scratch->data(), static_cast<size_t>(length));
  return length;
}

}  // namespace velmora

#endif  // ENGINE_CONTROL_ENGINE_CONTROL_H_
