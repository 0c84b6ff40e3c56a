#include "base/simple_thread.h"

#include <gtest/gtest.h>

#include <atomic>

namespace base {
namespace {

class CountingThread : public SimpleThread {
 public:
  std::atomic<int> runs{0};
  std::atomic<int> loops{0};

 protected:
  void Run() override {
    ++runs;
    while (!IsStopped()) {
      ++loops;
      SleepUnlessStopped(std::chrono::milliseconds(1000));
    }
  }
};

TEST(SimpleThreadTest, StopRightAfterStartIsNeverLost) {
  for (int i = 0; i < 200; ++i) {
    CountingThread t;
    EXPECT_TRUE(t.IsStopped());
    t.Start();
    EXPECT_FALSE(t.IsStopped());
    t.Stop();
    t.Join();  // would hang if the stop were lost or the nap not cut short
    EXPECT_TRUE(t.IsStopped());
  }
}

TEST(SimpleThreadTest, StartWhileRunningDoesNothingAndRestartWorks) {
  CountingThread t;
  t.Start();
  t.Start();
  t.Stop();
  t.Join();
  EXPECT_EQ(t.runs.load(), 1);
  t.Start();  // a second run after Join
  t.Stop();
  t.Join();
  EXPECT_EQ(t.runs.load(), 2);
}

TEST(SimpleThreadTest, JoinWithoutStartReturnsAtOnce) {
  CountingThread t;
  t.Join();
  t.Stop();
  t.Join();
  EXPECT_EQ(t.runs.load(), 0);
}

class SelfEndingThread : public SimpleThread {
 protected:
  void Run() override {}
};

TEST(SimpleThreadTest, StartAfterARunEndedByItselfJoinsTheOldThread) {
  SelfEndingThread t;
  t.Start();
  t.Stop();
  t.Start();  // the flag was set by Stop: a new thread replaces the finished one
  t.Stop();
  t.Join();
  EXPECT_FALSE(t.HasThread());
}

}  // namespace
}  // namespace base
