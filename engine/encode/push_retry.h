// Copyright the Velmora authors.
// CPushRetry: how an encoder thread waits before offering a packet its output refused (the queue
// was full) once more. While the thread runs it waits kRetryWait, cut short by Stop (then it gives
// up); while it drains after Stop the output still runs, so it waits kDrainRetryWait at a time and
// gives up after kDrainRetries waits (one second in all). One object per packet and output.

#ifndef ENGINE_ENCODE_PUSH_RETRY_H_
#define ENGINE_ENCODE_PUSH_RETRY_H_

#include <chrono>
#include <thread>

class CPushRetry {
 public:
  static constexpr auto kRetryWait = std::chrono::milliseconds(30);
  static constexpr int kDrainRetries = 100;
  static constexpr auto kDrainRetryWait = std::chrono::milliseconds(10);

  explicit CPushRetry(bool draining) : draining_(draining) {}

  // Waits before the next offer. |sleep_unless_stopped| is the thread's SleepUnlessStopped.
  // True: offer again; false: give the packet up.
  template <typename SleepUnlessStopped>
  bool Wait(SleepUnlessStopped sleep_unless_stopped) {
    if (!draining_)
      return !sleep_unless_stopped(kRetryWait);
    if (++tries_ > kDrainRetries)
      return false;
    std::this_thread::sleep_for(kDrainRetryWait);
    return true;
  }

 private:
  const bool draining_;
  int tries_ = 0;
};

#endif  // ENGINE_ENCODE_PUSH_RETRY_H_
