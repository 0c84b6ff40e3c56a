// Copyright the Velmora authors.
// The media clock: one 64-bit monotonic millisecond count that every timestamp and every pace of
// the system is taken from. The threads that stamp or pace hold a MediaClock pointer (the
// process's clock by default) so that tests can hand them a ManualMediaClock and drive time.
//
// The process's clock is CLOCK_MONOTONIC in milliseconds. As a test aid, the environment variable
// VELMORA_CLOCK_START_MS (a decimal count of milliseconds) makes it read that value when the
// process started and count on from there, in the engine and in every plug-in alike (each reads
// the same process start time), so that a test can run a broadcast across the 32-bit wrap of the
// contract's millisecond times (4294967296 ms) or past 2^24 ms. It is read once, at the first
// reading of the clock; a value that is not a plain decimal number is ignored.
//
// The plug-in contract and the exports carry the low 32 bits of this count (tick_count.h converts
// both ways and compares them wrap-safely). Thread-safe.

#ifndef BASE_MEDIA_CLOCK_H_
#define BASE_MEDIA_CLOCK_H_

#include <atomic>
#include <cstdint>

namespace base {

class MediaClock {
 public:
  virtual ~MediaClock() = default;
  // Milliseconds; never goes backwards. Any thread.
  virtual int64_t NowMs() const = 0;

  // The process's clock (never null, never destroyed).
  static const MediaClock* System();
};

// The process's clock reading: MediaClock::System()->NowMs() without the indirection.
int64_t ProcessMs();

// A clock that moves only when told to, for tests. Any thread.
class ManualMediaClock : public MediaClock {
 public:
  explicit ManualMediaClock(int64_t start_ms = 0) : now_ms_(start_ms) {}
  int64_t NowMs() const override { return now_ms_.load(); }
  void Set(int64_t ms) { now_ms_.store(ms); }
  void Advance(int64_t ms) { now_ms_.fetch_add(ms); }

 private:
  std::atomic<int64_t> now_ms_;
};

}  // namespace base

#endif  // BASE_MEDIA_CLOCK_H_
