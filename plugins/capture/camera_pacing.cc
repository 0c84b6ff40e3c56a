// Copyright the Velmora authors.

#include "plugins/capture/camera_pacing.h"

namespace capture {

bool CCameraPacing::Admit(uint32_t arrival_ms, bool pacing, int32_t interval_ms) {
  if (!started_) {
    started_ = true;
    due_ms_ = arrival_ms;
  }
  if (pacing) {
    // Signed wrapping difference: with due 1000 and interval 33, a frame at 1020 gives 20 and is
    // refused if one was already stored; a frame at 1040 gives 40, due moves to 1033 and the frame
    // is stored.
    const int32_t since_due = static_cast<int32_t>(arrival_ms - due_ms_);
    if (since_due < interval_ms) {
      if (delivered_)
        return false;
    } else {
      due_ms_ += static_cast<uint32_t>(interval_ms);
      delivered_ = false;
    }
  }
  delivered_ = true;
  return true;
}

SharedPacing& SharedCameraPacing() {
  static SharedPacing* shared = new SharedPacing;  // lives as long as the process
  return *shared;
}

void ResetSharedCameraPacing() {
  SharedPacing& shared = SharedCameraPacing();
  base::AutoLock hold(shared.lock);
  shared.pacing = CCameraPacing();
}

}  // namespace capture
