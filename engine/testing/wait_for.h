// Copyright the Velmora authors.
// WaitFor: polls |condition| every millisecond until it holds or |deadline| has passed, for tests
// that wait on a worker thread. True when the condition held.

#ifndef ENGINE_TESTING_WAIT_FOR_H_
#define ENGINE_TESTING_WAIT_FOR_H_

#include <chrono>
#include <thread>

template <typename Condition>
bool WaitFor(Condition condition,
             std::chrono::milliseconds deadline = std::chrono::milliseconds(10000)) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= end)
      return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

#endif  // ENGINE_TESTING_WAIT_FOR_H_
