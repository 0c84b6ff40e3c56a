// Copyright the Velmora authors.
// base::ReconnectPacing: how long a link that keeps failing waits before its next attempt. The
// publisher (one attempt = a round through every publish URL) and the network media source (one
// attempt = reopening the stream) each own one, with their own Policy.
//
// Each failure pauses the next attempt: first_pause_ms after the first, doubling after each
// further one up to max_pause_ms. The pause counts from the failure, so an attempt that itself
// took long is not followed by a full pause on top of it. After Connected, the next attempt may
// start at once (PauseMs 0); a link that then carried for stable_ms or longer before it failed
// again counts as recovered, and its next failure starts from the first pause again (stable_ms 0:
// every connection counts as recovery).
//
// Times are base::TickCount() milliseconds handed in by the caller; differences are taken in
// wrapping 32-bit arithmetic. No clock, no thread, no lock: used on its owner's thread, which
// waits for PauseMs() on something its Stop wakes.

#ifndef BASE_RECONNECT_PACING_H_
#define BASE_RECONNECT_PACING_H_

#include <cstdint>

namespace base {

class ReconnectPacing {
 public:
  struct Policy {
    uint32_t first_pause_ms;
    uint32_t max_pause_ms;
    uint32_t stable_ms;
  };

  explicit ReconnectPacing(const Policy& policy) : policy_(policy) {}

  // An attempt failed, or the link dropped, at |now_ms|.
  void Failed(uint32_t now_ms);
  // The link is up and carrying from |now_ms|.
  void Connected(uint32_t now_ms);

  // Milliseconds to wait at |now_ms| before the next attempt may start (0: start it now).
  uint32_t PauseMs(uint32_t now_ms) const;

  // Failures since the link last counted as recovered.
  int failures() const { return failures_; }

 private:
  const Policy policy_;
  bool connected_ = false;
  uint32_t connected_at_ms_ = 0;
  int failures_ = 0;
  uint32_t failed_at_ms_ = 0;  // the last failure
  uint32_t pause_ms_ = 0;      // pause after it; 0: the next pause is the first
};

}  // namespace base

#endif  // BASE_RECONNECT_PACING_H_
