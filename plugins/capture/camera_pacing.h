// Copyright the Velmora authors.
// CCameraPacing: the frame-rate pacing schedule of the camera plug-in. One schedule serves every
// camera instance of the process (SharedCameraPacing); it starts at the first frame the process
// sees. With pacing on, a frame is stored only once a full interval has passed since the due
// time, and each stored frame moves the due time on by exactly one interval, so a late camera
// catches up one interval per stored frame. The first frame is always stored; an interval of 0
// stores everything.
//
// Times are base::TickCount() milliseconds; differences are taken in wrapping 32-bit arithmetic,
// so the schedule keeps working when the tick count wraps.
//
// Not thread-safe by itself; SharedCameraPacing() pairs the process-wide schedule with its lock.

#ifndef PLUGINS_CAPTURE_CAMERA_PACING_H_
#define PLUGINS_CAPTURE_CAMERA_PACING_H_

#include <cstdint>

#include "base/lock.h"

namespace capture {

class CCameraPacing {
 public:
  // Decides for a frame arriving at |arrival_ms|: true = store it (and count it as delivered).
  bool Admit(uint32_t arrival_ms, bool pacing, int32_t interval_ms);

 private:
  bool started_ = false;
  uint32_t due_ms_ = 0;
  bool delivered_ = false;  // a frame was stored since the due time last advanced
};

struct SharedPacing {
  base::Lock lock;
  CCameraPacing pacing GUARDED_BY(lock);
};

// The schedule shared by all camera instances of this module.
SharedPacing& SharedCameraPacing();

// Starts the shared schedule afresh (the module's state starts afresh).
void ResetSharedCameraPacing();

}  // namespace capture

#endif  // PLUGINS_CAPTURE_CAMERA_PACING_H_
