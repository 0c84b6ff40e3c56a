// Copyright the Velmora authors.
// OverlayClock: where the overlays take their time from. The tick count paces the date text and
// runs the lyric clock; the calendar gives the date text. Every frame composer copies the
// process's overlay clock when it is initialised.
//
// Tests replace the clock (a fixed calendar time, a tick count they move by hand) before the
// composer they look at is made; composers made earlier keep the clock they copied.

#ifndef ENGINE_COMPOSE_OVERLAY_CLOCK_H_
#define ENGINE_COMPOSE_OVERLAY_CLOCK_H_

#include <cstdint>

struct OverlayClock {
  // Milliseconds of a monotonic clock that wraps like base::TickCount (null: base::TickCount).
  uint32_t (*tick_ms)() = nullptr;
  // Seconds since 1970-01-01 UTC (null: the system's calendar time). A negative value means the
  // calendar time is not known: the date text is then empty and not drawn.
  int64_t (*utc_seconds)() = nullptr;
};

// The clock composers copy at initialisation, with null members replaced by the real clocks.
OverlayClock CurrentOverlayClock();

// Replaces the process's overlay clock; a default OverlayClock restores the real clocks.
void SetOverlayClockForTesting(const OverlayClock& clock);

// A calendar that is never known: composers made with it draw no date (tests comparing whole
// frames).
int64_t NoCalendarTime();

#endif  // ENGINE_COMPOSE_OVERLAY_CLOCK_H_
