// Copyright the Velmora authors.
// The engine-wide operations behind the exports of velmora_core.h: global formats, status, the
// composed result image and Terminate. Each function does what its export does; the exports only
// translate arguments. Host thread only (the engine state is not locked).

#ifndef ENGINE_ENGINE_CORE_H_
#define ENGINE_ENGINE_CORE_H_

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace velmora {

void SetGlobalVideoFormat(int32_t width, int32_t height, int32_t frame_rate);
void SetGlobalAudioFormat(int32_t sample_rate, int32_t bits_per_sample, int32_t channels);
void SetPipVideoFormat(int32_t width, int32_t height);
void SetFlagAdjustCamFPS(bool adjust, int32_t frame_rate);

// Copies the status words into the pointers that are not null.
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

}  // namespace velmora

#endif  // ENGINE_ENGINE_CORE_H_
