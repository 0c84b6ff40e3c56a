// Copyright the Velmora authors.
// The millisecond clock every timestamp of the system is taken from.

#ifndef BASE_TICK_COUNT_H_
#define BASE_TICK_COUNT_H_

#include <cstdint>

namespace base {

// Milliseconds of a monotonic clock, truncated to 32 bits: the value wraps to 0 after about
// 49.7 days, so differences must be taken in unsigned 32-bit arithmetic (now - then).
// Thread-safe.
uint32_t TickCount();

}  // namespace base

#endif  // BASE_TICK_COUNT_H_
