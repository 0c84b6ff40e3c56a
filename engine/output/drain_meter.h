// Copyright the Velmora authors.
// DrainMeter: how fast a link drains, from its transport's count of acknowledged bytes sampled
// over time: the bytes acknowledged over the last kWindowMs (at least kMinWindowMs of samples),
// in bits per second. Plain and single-threaded; the publisher's loop feeds it.

#ifndef ENGINE_OUTPUT_DRAIN_METER_H_
#define ENGINE_OUTPUT_DRAIN_METER_H_

#include <cstddef>
#include <cstdint>
#include <deque>

class DrainMeter {
 public:
  static constexpr int64_t kWindowMs = 1000;
  static constexpr int64_t kMinWindowMs = 500;

  // |bytes_acked|: the total since the link connected (-1 when the transport cannot tell: nothing
  // is recorded). Times rise.
  void Add(int64_t now_ms, int64_t bytes_acked) {
    if (bytes_acked < 0)
      return;
    samples_.push_back({now_ms, bytes_acked});
    // The front is the newest sample at least kWindowMs old.
    while (samples_.size() > 2 && now_ms - samples_[1].ms >= kWindowMs)
      samples_.pop_front();
  }
  // Bits per second over the window; -1 until it spans kMinWindowMs.
  int64_t RateBps() const { return RateSince(samples_.front()); }
  // Bits per second over the last kMinWindowMs or so (the newest sample at least that old): it
  // follows a change sooner. -1 until there is such a sample.
  int64_t RecentRateBps() const {
    for (size_t i = samples_.size(); i-- > 0;) {
      if (!samples_.empty() && samples_.back().ms - samples_[i].ms >= kMinWindowMs)
        return RateSince(samples_[i]);
    }
    return -1;
  }
  // A new link: its counts start again.
  void Reset() { samples_.clear(); }

 private:
  struct Point {
    int64_t ms;
    int64_t bytes;
  };
  int64_t RateSince(const Point& from) const {
    if (samples_.size() < 2)
      return -1;
    const int64_t span_ms = samples_.back().ms - from.ms;
    if (span_ms < kMinWindowMs)
      return -1;
    const int64_t bytes = samples_.back().bytes - from.bytes;
    return bytes < 0 ? -1 : bytes * 8 * 1000 / span_ms;
  }
  std::deque<Point> samples_;
};

#endif  // ENGINE_OUTPUT_DRAIN_METER_H_
