// Copyright the Velmora authors.

#include "plugins/media/reconnect_pacing.h"

namespace media {

void CReconnectPacing::Opened(uint32_t now_ms) {
  playing_ = true;
  opened_ms_ = now_ms;
}

uint32_t CReconnectPacing::NextDelayMs(uint32_t now_ms) {
  // The unsigned difference stays right when the tick count wraps.
  if (playing_ && static_cast<uint32_t>(now_ms - opened_ms_) >= kStableMs) {
    delay_ms_ = 0;
    attempts_ = 0;
  }
  playing_ = false;
  // Waits run 500, 1000, 2000, 4000, then stay at 4000.
  delay_ms_ = delay_ms_ == 0 ? kFirstDelayMs : delay_ms_ * 2;
  if (delay_ms_ > kMaxDelayMs)
    delay_ms_ = kMaxDelayMs;
  ++attempts_;
  return delay_ms_;
}

}  // namespace media
