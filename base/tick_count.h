// Copyright the Velmora authors.
// The contract's 32-bit millisecond times: the low 32 bits of the media clock (media_clock.h),
// as plug-ins stamp their pictures and blocks and exports hand them out. They wrap to 0 after
// about 49.7 days (or sooner under VELMORA_CLOCK_START_MS), so they are only ever compared and
// subtracted through the helpers below, never with < or >. By the contract's convention 0 means
// "nothing yet" where a last-seen time is handed in. All functions are thread-safe.

#ifndef BASE_TICK_COUNT_H_
#define BASE_TICK_COUNT_H_

#include <cstdint>

#include "base/media_clock.h"

namespace base {

// The low 32 bits of a media clock time.
inline uint32_t ToTick(int64_t ms) {
  return static_cast<uint32_t>(static_cast<uint64_t>(ms));
}

// The process clock's time as a 32-bit tick.
inline uint32_t TickCount() {
  return ToTick(ProcessMs());
}

// |later| - |earlier| in milliseconds, correct across a wrap while the two are less than about
// 24.8 days apart; negative when |later| is in fact the earlier one.
inline int32_t TickDiff(uint32_t later, uint32_t earlier) {
  return static_cast<int32_t>(later - earlier);
}

// Whether |tick| is after |last|, where |last| 0 means "nothing seen yet" (every tick is after it).
inline bool TickAfter(uint32_t tick, uint32_t last) {
  return last == 0 || TickDiff(tick, last) > 0;
}

// The media clock time whose low 32 bits are |tick|, taken as the one nearest |now_ms|.
inline int64_t FromTick(uint32_t tick, int64_t now_ms) {
  return now_ms + TickDiff(tick, ToTick(now_ms));
}

}  // namespace base

#endif  // BASE_TICK_COUNT_H_
