// Copyright the Velmora authors.

#include "plugins/picture/delivery_schedule.h"

#include <gtest/gtest.h>

#include <vector>

namespace picture {
namespace {

struct Step {
  uint32_t now_ms;
  bool due;
  uint32_t wait_after_ms;
};

struct ScheduleCase {
  const char* what;
  uint32_t start_ms;
  uint32_t interval_ms;
  std::vector<Step> steps;
};

class DeliveryScheduleTest : public ::testing::TestWithParam<ScheduleCase> {};

TEST_P(DeliveryScheduleTest, DeliversOnTheGrid) {
  const ScheduleCase& c = GetParam();
  CDeliverySchedule schedule;
  schedule.Restart(c.start_ms);
  for (const Step& step : c.steps) {
    EXPECT_EQ(schedule.TakeDue(step.now_ms, c.interval_ms), step.due) << "at " << step.now_ms;
    EXPECT_EQ(schedule.WaitMs(step.now_ms), step.wait_after_ms) << "at " << step.now_ms;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases,
    DeliveryScheduleTest,
    ::testing::Values(
        ScheduleCase{"on time", 1000, 40, {{1000, true, 40}, {1020, false, 20}, {1040, true, 40}}},
        // A little late: the next one is due on the original grid, so the rate holds.
        ScheduleCase{"late keeps grid", 0, 40, {{0, true, 40}, {55, true, 25}, {80, true, 40}}},
        // A whole interval behind: one delivery, then afresh from now (no burst).
        ScheduleCase{"far behind", 0, 40, {{0, true, 40}, {200, true, 40}, {210, false, 30}}},
        // Across the wrap of the 32-bit tick count.
        ScheduleCase{"wraps",
                     0xFFFFFFF0u,
                     40,
                     {{0xFFFFFFF0u, true, 40}, {0x10u, false, 8}, {0x18u, true, 40}}}),
    [](const ::testing::TestParamInfo<ScheduleCase>& info) {
      std::string name = info.param.what;
      for (char& ch : name)
        if (ch == ' ')
          ch = '_';
      return name;
    });

}  // namespace
}  // namespace picture
