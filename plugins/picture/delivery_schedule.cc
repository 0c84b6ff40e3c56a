// Copyright the Velmora authors.

#include "plugins/picture/delivery_schedule.h"

namespace picture {

bool CDeliverySchedule::TakeDue(uint32_t now_ms, uint32_t interval_ms) {
  const int32_t late = static_cast<int32_t>(now_ms - due_ms_);
  if (late < 0)
    return false;
  if (static_cast<uint32_t>(late) >= interval_ms)
    due_ms_ = now_ms + interval_ms;  // a whole interval behind: no catching up in a burst
  else
    due_ms_ += interval_ms;
  return true;
}

uint32_t CDeliverySchedule::WaitMs(uint32_t now_ms) const {
  const int32_t ahead = static_cast<int32_t>(due_ms_ - now_ms);
  return ahead > 0 ? static_cast<uint32_t>(ahead) : 0u;
}

}  // namespace picture
