// Copyright the Velmora authors.

#include "base/reconnect_pacing.h"

#include <algorithm>

namespace base {

void ReconnectPacing::Failed(uint32_t now_ms) {
  // A link that carried for stable_ms or more counts as recovered, so the pause below restarts at
  // first_pause_ms. Otherwise, with first 1000 and max 8000, the pauses run 1000, 2000, 4000,
  // 8000, 8000.
  if (connected_ && now_ms - connected_at_ms_ >= policy_.stable_ms) {
    failures_ = 0;
    pause_ms_ = 0;
  }
  connected_ = false;
  pause_ms_ =
      pause_ms_ == 0 ? policy_.first_pause_ms : std::min(pause_ms_ * 2, policy_.max_pause_ms);
  ++failures_;
  failed_at_ms_ = now_ms;
}

void ReconnectPacing::Connected(uint32_t now_ms) {
  connected_ = true;
  connected_at_ms_ = now_ms;
}

uint32_t ReconnectPacing::PauseMs(uint32_t now_ms) const {
  if (connected_ || failures_ == 0)
    return 0;
  const uint32_t waited = now_ms - failed_at_ms_;  // wraps with the counter
  // With a pause of 2000 after a failure at 100, a call at 1600 gives 400.
  return waited >= pause_ms_ ? 0 : pause_ms_ - waited;
}

}  // namespace base
