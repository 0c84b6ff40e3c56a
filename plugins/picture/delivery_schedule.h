// Copyright the Velmora authors.
// CDeliverySchedule: when a producer that repeats pictures at a steady rate delivers the next
// one. Each delivery moves the due time on by exactly one interval, so the average rate holds
// even when a delivery is a little late; a producer more than one interval behind (the machine
// was busy) starts afresh from now rather than delivering a burst.
//
// Times are base::TickCount() milliseconds, compared in wrapping 32-bit arithmetic. Plain
// single-threaded code; the delivery threads own one each.

#ifndef PLUGINS_PICTURE_DELIVERY_SCHEDULE_H_
#define PLUGINS_PICTURE_DELIVERY_SCHEDULE_H_

#include <cstdint>

namespace picture {

class CDeliverySchedule {
 public:
  // The first delivery is due at |now_ms|.
  void Restart(uint32_t now_ms) { due_ms_ = now_ms; }

  // True when a delivery is due at |now_ms|; the due time then moves on by |interval_ms|.
  bool TakeDue(uint32_t now_ms, uint32_t interval_ms);

  // Milliseconds from |now_ms| until the next delivery is due (0 when it is due).
  uint32_t WaitMs(uint32_t now_ms) const;

 private:
  uint32_t due_ms_ = 0;
};

}  // namespace picture

#endif  // PLUGINS_PICTURE_DELIVERY_SCHEDULE_H_
