// Copyright the Velmora authors.

#include "engine/compose/overlay_clock.h"

#include <atomic>
#include <ctime>

#include "base/tick_count.h"

namespace {

int64_t SystemUtcSeconds() {
  const std::time_t now = std::time(nullptr);
  return now == static_cast<std::time_t>(-1) ? -1 : static_cast<int64_t>(now);
}

// Set by tests on their thread, read by composers being initialised on the host's thread.
std::atomic<uint32_t (*)()> g_tick_ms{nullptr};
std::atomic<int64_t (*)()> g_utc_seconds{nullptr};

}  // namespace

OverlayClock CurrentOverlayClock() {
  OverlayClock clock;
  clock.tick_ms = g_tick_ms.load();
  clock.utc_seconds = g_utc_seconds.load();
  if (clock.tick_ms == nullptr)
    clock.tick_ms = base::TickCount;
  if (clock.utc_seconds == nullptr)
    clock.utc_seconds = SystemUtcSeconds;
  return clock;
}

void SetOverlayClockForTesting(const OverlayClock& clock) {
  g_tick_ms.store(clock.tick_ms);
  g_utc_seconds.store(clock.utc_seconds);
}

int64_t NoCalendarTime() {
  return -1;
}
