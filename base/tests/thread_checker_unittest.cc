// Copyright the Velmora authors.
// base::ThreadChecker binds to the first thread that asks, refuses others, and binds anew after
// Detach.

#include "base/thread_checker.h"

#include <gtest/gtest.h>

#include <thread>

namespace base {
namespace {

bool AskOnAnotherThread(ThreadChecker* checker) {
  bool valid = false;
  std::thread other([&] { valid = checker->CalledOnValidThread(); });
  other.join();
  return valid;
}

TEST(ThreadCheckerTest, BindsToTheFirstThreadAndAnewAfterDetach) {
  if (!kThreadChecksOn)
    GTEST_SKIP() << "built without debug checks (VELMORA_DCHECKS off)";
  ThreadChecker checker;
  EXPECT_TRUE(checker.CalledOnValidThread());
  EXPECT_TRUE(checker.CalledOnValidThread());
  EXPECT_EQ(checker.BoundThreadName(), ThreadChecker::CurrentThreadName());
  EXPECT_FALSE(AskOnAnotherThread(&checker));

  checker.Detach();
  EXPECT_TRUE(AskOnAnotherThread(&checker));  // the other thread is now the bound one
  EXPECT_FALSE(checker.CalledOnValidThread());
}

}  // namespace
}  // namespace base
