// Copyright the Velmora authors.
// CAudioProcessThread: the engine's single audio mixer. Pulls 4096-byte PCM blocks from every
// source on the mix list, mixes them into one block and writes it, stamped with the first
// source's block time plus the audio timestamp adjustment, into a 400-slot ring for the audio
// encoders. With no source on the list it writes silent blocks paced by their samples: block n of
// a silent stretch is written (and stamped) when its first sample's time has come on the mixer's
// clock, so the silence holds exactly the sample rate's worth of sound per second and the
// encoders always have sound.
//
// One pass: the first live source of the list sets the pace (no block from it, nothing is
// written); a single source is passed through untouched; with two or more every block goes
// through MixSamples (audio_mix.h), the first one included.
//
// Owns the ring; the CSource pointers of the mix list are not owned.
// Threads: construction, AddSource, RemoveSource, Start/Stop/Join and destruction on the host's
// thread; Run on the mixer thread; the ring is read from any thread (it has its own lock).

#ifndef ENGINE_MIX_AUDIO_PROCESS_THREAD_H_
#define ENGINE_MIX_AUDIO_PROCESS_THREAD_H_

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "base/frame_ring.h"
#include "base/lock.h"
#include "base/media_clock.h"
#include "base/simple_thread.h"
#include "engine/mix/audio_mix.h"

class CSource;

class CAudioProcessThread : public base::SimpleThread {
 public:
  static constexpr int kRingSlots = 400;
  // The range of the timestamp adjustment, in milliseconds.
  static constexpr int32_t kMinTimestampAdjustmentMs = -200;
  static constexpr int32_t kMaxTimestampAdjustmentMs = 6000;

  // Clamps |ms| to the adjustment range.
  static int32_t ClampTimestampAdjustment(int32_t ms);
  // Milliseconds added to the timestamp of every mixed block (not to silence), from the next block
  // on; 0 at creation. Any thread.
  void SetTimestampAdjustment(int32_t ms) { timestamp_adjustment_ms_.store(ms); }
  // Re-reads of one source within one pass (for a bigger buffer, or after a block of another
  // length than 4096 bytes) before the source counts as having no block in that pass.
  static constexpr int kMaxReadsPerSource = 8;

  // The formats a mixer is made for: 8000 to 96000 samples/s, 8 or 16 bits, 1 or 2 channels.
  static bool AcceptsFormat(int sample_rate, int bits_per_sample, int channels);

  // Null for a format AcceptsFormat refuses, or when memory runs out.
  static std::unique_ptr<CAudioProcessThread> Create(int sample_rate,
                                                     int bits_per_sample,
                                                     int channels);
  ~CAudioProcessThread() override;

  // Appends |source| unless it is on the list. Its read position: an entry it already has stays;
  // otherwise the position of the first listed source (that one gets an entry of 0 if it has
  // none), or 0 when no source has a position.
  void AddSource(CSource* source);

  // Takes |source| off the list, keeping its position (it resumes from there when put back);
  // when it is not on the list, forgets its position instead. When this returns, no pass uses
  // |source| any more, so the caller may destroy it.
  void RemoveSource(CSource* source);

  // The mixed blocks, for the audio encoders and tests: read from any thread (the ring has its own
  // lock; readers register as its listeners to be woken by each block).
  CFrameRing& ring() { return ring_; }

  // The clock silence is paced by (the process's by default; a test's must outlive the thread).
  // Before Start.
  void SetClock(const base::MediaClock* clock) { clock_ = clock; }

  // Copies of the mix list and of one read position (false when it has none), for tests.
  std::vector<CSource*> Sources();
  bool Position(CSource* source, uint32_t* position);

 protected:
  void Run() override;

 private:
  CAudioProcessThread(int sample_rate, int bits_per_sample, int channels);

  // One pass over |snapshot|; true when a block was written.
  bool MixOnePass(std::vector<CSource*>& snapshot, std::vector<uint8_t>& read_buffer);
  // Reads one 4096-byte block from |source| into |read_buffer|, re-reading a bounded number of
  // times; false when the source has no block for this pass.
  bool ReadBlock(CSource* source, std::vector<uint8_t>& read_buffer, uint32_t* position);
  // With no source: writes the silent blocks whose time has come since the silent stretch began
  // at |*silence_start_ms| (set to now when unset), then waits for the next one.
  void WriteDueSilence(std::optional<int64_t>* silence_start_ms, int64_t* silent_blocks);

  const int sample_rate_;
  const int bits_per_sample_;
  const int channels_;
  const int positions_per_block_;

  base::Lock source_lock_;
  std::vector<CSource*> sources_ GUARDED_BY(source_lock_);
  std::map<CSource*, uint32_t> positions_ GUARDED_BY(source_lock_);

  // Held by the mixer thread during a pass; RemoveSource takes it after changing the list, which
  // waits out a pass still using the old snapshot. Never taken while holding source_lock_ on the
  // host side.
  base::Lock pass_lock_;

  CFrameRing ring_;
  uint8_t mix_block_[kMixBlockBytes];
  const uint8_t silence_block_[kMixBlockBytes] = {};
  std::atomic<int32_t> timestamp_adjustment_ms_{0};
  const base::MediaClock* clock_ = base::MediaClock::System();
};

#endif  // ENGINE_MIX_AUDIO_PROCESS_THREAD_H_
