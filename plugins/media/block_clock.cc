// Copyright the Velmora authors.

#include "plugins/media/block_clock.h"

namespace media {

void CBlockClock::Restart(uint32_t now_ms, int sample_rate, int frames_per_block) {
  start_ms_ = now_ms;
  blocks_ = 0;
  // Both are made at least 1, since DueMs divides by the rate and a block of no frames would never
  // move the due time on.
  sample_rate_ = sample_rate > 0 ? sample_rate : 1;
  frames_per_block_ = frames_per_block > 0 ? frames_per_block : 1;
}

uint32_t CBlockClock::DueMs() const {
  // Computed afresh from the start, so the truncation never adds up: with 1024 frames at 44100 Hz,
  // block 3 is due 3072000 / 44100 = 69 ms after the start.
  const uint64_t offset_ms = blocks_ * static_cast<uint64_t>(frames_per_block_) * 1000u /
                             static_cast<uint64_t>(sample_rate_);
  return start_ms_ + static_cast<uint32_t>(offset_ms);
}

bool CBlockClock::Due(uint32_t now_ms) {
  const int32_t late = static_cast<int32_t>(now_ms - DueMs());
  if (late > static_cast<int32_t>(kMaxLagMs))
    Restart(now_ms, sample_rate_, frames_per_block_);
  return static_cast<int32_t>(now_ms - DueMs()) >= 0;
}

uint32_t CBlockClock::WaitMs(uint32_t now_ms) const {
  const int32_t ahead = static_cast<int32_t>(DueMs() - now_ms);
  return ahead > 0 ? static_cast<uint32_t>(ahead) : 0;
}

}  // namespace media
