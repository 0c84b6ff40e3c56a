// Copyright the Velmora authors.
// The camera pacing schedule as a table of arrival times, with no thread and no clock.

#include <gtest/gtest.h>

#include <cstdint>

#include "plugins/capture/camera_pacing.h"

namespace capture {
namespace {

// Frame arrival times of a camera at |fps| for |seconds|, run through a fresh schedule.
int StoredFrames(int fps, bool pacing, int rate, int seconds, uint32_t start_ms) {
  CCameraPacing schedule;
  int stored = 0;
  const int interval = rate > 0 ? 1000 / rate : 0;
  for (int frame = 0; frame < fps * seconds; ++frame) {
    const uint32_t arrival = start_ms + static_cast<uint32_t>(frame * 1000 / fps);
    if (schedule.Admit(arrival, pacing, interval))
      ++stored;
  }
  return stored;
}

TEST(CameraPacingTest, StoresTheRequestedShareOfFrames) {
  struct Case {
    int fps;
    bool pacing;
    int rate;
    uint32_t start_ms;
    int expected;
  } cases[] = {
      {30, true, 10, 1000, 30},                // about every third frame
      {30, true, 0, 1000, 90},                 // rate 0: nothing dropped
      {30, false, 10, 1000, 90},               // pacing off
      {30, true, 15, 1000, 45},                // 66 ms interval: every other frame
      {30, true, 10, 0xFFFFFFFFu - 1500, 30},  // across the tick count's wrap
      {10, true, 30, 1000, 30},                // a slower camera than the rate: all frames
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StoredFrames(c.fps, c.pacing, c.rate, 3, c.start_ms), c.expected)
        << c.fps << " fps, rate " << c.rate << ", start " << c.start_ms;
  }
}

TEST(CameraPacingTest, FirstFrameAlwaysStoredAndALateCameraCatchesUp) {
  CCameraPacing schedule;
  EXPECT_TRUE(schedule.Admit(500, true, 100));
  EXPECT_FALSE(schedule.Admit(530, true, 100));
  EXPECT_TRUE(schedule.Admit(600, true, 100));
  // After a 1 s gap each frame is due: the schedule moves on one interval per stored frame.
  EXPECT_TRUE(schedule.Admit(1600, true, 100));
  EXPECT_TRUE(schedule.Admit(1633, true, 100));
  EXPECT_TRUE(schedule.Admit(1666, true, 100));
}

}  // namespace
}  // namespace capture
