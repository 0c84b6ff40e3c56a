// Copyright the Velmora authors.

#include "base/media_clock.h"

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace base {

namespace {

int64_t MonotonicMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// When this process started, on the monotonic clock, in ms. Every copy of this file in the
// process (the engine and each plug-in link their own) must agree on it, so it comes from the
// kernel's record of the process (field 22 of /proc/self/stat, clock ticks since boot; the
// monotonic clock counts from boot too, suspended time aside). Without /proc: the first reading
// of this copy.
int64_t ProcessStartMs() {
  std::FILE* file = std::fopen("/proc/self/stat", "re");
  if (file != nullptr) {
    char line[1024];
    const size_t length = std::fread(line, 1, sizeof(line) - 1, file);
    std::fclose(file);
    line[length] = '\0';
    // The command name (field 2) is in parentheses and may hold spaces: count from its end.
    const char* after_name = std::strrchr(line, ')');
    if (after_name != nullptr) {
      const char* field = after_name + 1;
      for (int index = 3; index < 22 && field != nullptr; ++index)
        field = std::strchr(field + 1, ' ');
      const long ticks_per_second = sysconf(_SC_CLK_TCK);
      if (field != nullptr && ticks_per_second > 0) {
        const long long ticks = std::strtoll(field + 1, nullptr, 10);
        if (ticks > 0)
          return ticks * 1000 / ticks_per_second;
      }
    }
  }
  return MonotonicMs();
}

// The offset added to the monotonic reading: 0, or what VELMORA_CLOCK_START_MS asks for.
int64_t ComputeOffset() {
  const char* start = std::getenv("VELMORA_CLOCK_START_MS");
  if (start == nullptr || *start == '\0')
    return 0;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(start, &end, 10);
  if (*end != '\0' || start[0] == '-' || value > (1ull << 52))
    return 0;
  return static_cast<int64_t>(value) - ProcessStartMs();
}

class SystemClock : public MediaClock {
 public:
  int64_t NowMs() const override { return ProcessMs(); }
};

}  // namespace

int64_t ProcessMs() {
  static const int64_t offset_ms = ComputeOffset();
  return MonotonicMs() + offset_ms;
}

const MediaClock* MediaClock::System() {
  static const SystemClock* const clock = new SystemClock();
  return clock;
}

}  // namespace base
