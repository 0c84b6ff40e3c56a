// Copyright the Velmora authors.

#include "base/tick_count.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace base {
namespace {

TEST(TickCountTest, AdvancesInMilliseconds) {
  const int64_t start_ms = ProcessMs();
  const uint32_t start = TickCount();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_GE(TickDiff(TickCount(), start), 19);
  EXPECT_LT(TickDiff(TickCount(), start), 5000);
  EXPECT_GE(ProcessMs() - start_ms, 19);
  EXPECT_EQ(MediaClock::System()->NowMs() >= start_ms + 19, true);
}

TEST(TickCountTest, ComparesAndConvertsAcrossTheWrap) {
  struct Case {
    uint32_t later, earlier;
    int32_t diff;
  };
  const Case cases[] = {
      {100, 40, 60},
      {40, 100, -60},
      {0x10u, 0xFFFFFFF0u, 0x20},
      {0xFFFFFFF0u, 0x10u, -0x20},
      {(1u << 24) + 5, (1u << 24) - 5, 10},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TickDiff(c.later, c.earlier), c.diff) << c.later << " " << c.earlier;
    EXPECT_EQ(TickAfter(c.later, c.earlier), c.diff > 0);
  }
  EXPECT_TRUE(TickAfter(0xFFFFFFF0u, 0));  // 0: nothing seen yet
  const int64_t just_past_wrap = (int64_t{1} << 32) + 16;
  EXPECT_EQ(ToTick(just_past_wrap), 16u);
  EXPECT_EQ(FromTick(0xFFFFFFF0u, just_past_wrap), just_past_wrap - 32);
  EXPECT_EQ(FromTick(48u, just_past_wrap), just_past_wrap + 32);
}

TEST(TickCountTest, ManualClockMovesOnlyWhenTold) {
  ManualMediaClock clock(1000);
  EXPECT_EQ(clock.NowMs(), 1000);
  clock.Advance(25);
  EXPECT_EQ(clock.NowMs(), 1025);
  clock.Set(7);
  EXPECT_EQ(clock.NowMs(), 7);
}

// The start value is read at the process's first reading of the clock: each case runs in a
// process of its own.
TEST(TickCountDeathTest, StartValueFromTheEnvironment) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const int64_t kNearWrap = (int64_t{1} << 32) - 20000;
  EXPECT_EXIT(
      {
        setenv("VELMORA_CLOCK_START_MS", std::to_string(kNearWrap).c_str(), 1);
        const int64_t now = ProcessMs();
        // The process started moments ago; a loaded machine may have taken seconds to get here.
        std::exit(now >= kNearWrap && now < kNearWrap + 15000 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        setenv("VELMORA_CLOCK_START_MS", "12abc", 1);
        const int64_t now = ProcessMs();
        std::exit(now > kNearWrap + 20000 || now < kNearWrap ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace base
