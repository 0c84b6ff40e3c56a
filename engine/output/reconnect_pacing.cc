// Copyright the Velmora authors.

#include "engine/output/reconnect_pacing.h"

#include <algorithm>

void CReconnectPacing::RoundFailed(uint32_t now_ms) {
  // Successive pauses are 250, 500 and 750 ms, then stay at 750.
  pause_ms_ = failed_rounds_ == 0 ? kFirstPauseMs : std::min(pause_ms_ * 2, kMaxPauseMs);
  ++failed_rounds_;
  failed_at_ms_ = now_ms;
}

void CReconnectPacing::RoundSucceeded() {
  failed_rounds_ = 0;
  pause_ms_ = 0;
}

uint32_t CReconnectPacing::PauseMs(uint32_t now_ms) const {
  if (failed_rounds_ == 0)
    return 0;
  // Unsigned subtraction still gives the elapsed time after the counter wraps.
  uint32_t waited = now_ms - failed_at_ms_;  // wraps with the counter
  return waited >= pause_ms_ ? 0 : pause_ms_ - waited;
}
