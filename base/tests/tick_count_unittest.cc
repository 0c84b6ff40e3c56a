#include "base/tick_count.h"

#include <gtest/gtest.h>

#include <thread>

namespace base {
namespace {

TEST(TickCountTest, AdvancesInMilliseconds) {
  const uint32_t start = TickCount();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const uint32_t elapsed = TickCount() - start;  // unsigned: correct across a wrap
  EXPECT_GE(elapsed, 19u);
  EXPECT_LT(elapsed, 5000u);
}

}  // namespace
}  // namespace base
