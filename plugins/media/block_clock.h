// Copyright the Velmora authors.
// CBlockClock: when a source that paces its own sound (music, effects) hands out its next block.
// Block n is due at start + n x frames_per_block / sample_rate seconds, computed from the start
// each time, so that the average rate is exact although one block lasts a fraction of a
// millisecond more or less than a whole number (1024 frames at 44.1 kHz: 23.22 ms). A source more
// than kMaxLagMs behind (the machine was busy, the decoder fell behind) starts afresh from now
// rather than handing out a burst.
//
// Times are base::TickCount() milliseconds in wrapping 32-bit arithmetic. Plain single-threaded
// code; each delivery thread owns one.

#ifndef PLUGINS_MEDIA_BLOCK_CLOCK_H_
#define PLUGINS_MEDIA_BLOCK_CLOCK_H_

#include <cstdint>

namespace media {

class CBlockClock {
 public:
  static constexpr uint32_t kMaxLagMs = 200;

  // Blocks of |frames_per_block| sample frames at |sample_rate| (both made at least 1); the first
  // is due at |now_ms|.
  void Restart(uint32_t now_ms, int sample_rate, int frames_per_block);

  // Whether the next block is due at |now_ms| (restarting first when too far behind).
  bool Due(uint32_t now_ms);
  // The next block was handed out.
  void Advance() { ++blocks_; }
  // Milliseconds from |now_ms| until the next block is due (0 when due).
  uint32_t WaitMs(uint32_t now_ms) const;

  uint64_t blocks() const { return blocks_; }

 private:
  uint32_t DueMs() const;

  uint32_t start_ms_ = 0;
  uint64_t blocks_ = 0;  // handed out since the start
  int sample_rate_ = 44100;
  int frames_per_block_ = 1024;
};

}  // namespace media

#endif  // PLUGINS_MEDIA_BLOCK_CLOCK_H_
