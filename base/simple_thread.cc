// Copyright the Velmora authors.

#include "base/simple_thread.h"

namespace base {

SimpleThread::~SimpleThread() {
  // Last resort only: owners Stop and Join before deleting.
  stopped_.store(true);
  if (thread_.joinable())
    thread_.join();
}

void SimpleThread::Start() {
  // A run that returned by itself leaves stopped_ false, so Start does nothing until Stop is
  // called.
  if (!stopped_.load())
    return;
  // A previous run that ended by itself but was never joined still owns the handle.
  if (thread_.joinable())
    thread_.join();
  stopped_.store(false);
  {
    std::lock_guard<std::mutex> hold(wake_mutex_);
    // run_ended_ is cleared before the thread exists, so a WaitForRunToEnd right after Start waits
    // instead of seeing the previous run's true.
    run_ended_ = false;
  }
  thread_ = std::thread(&SimpleThread::ThreadMain, this);
}

void SimpleThread::Stop() {
  {
    std::lock_guard<std::mutex> hold(wake_mutex_);
    // The flag is set under wake_mutex_, so a waiter that has just checked its predicate cannot
    // miss this notify.
    stopped_.store(true);
  }
  wake_.notify_all();
}

bool SimpleThread::IsStopped() const {
  return stopped_.load();
}

void SimpleThread::Join() {
  if (thread_.joinable())
    thread_.join();
}

bool SimpleThread::SleepUnlessStopped(std::chrono::milliseconds duration) {
  std::unique_lock<std::mutex> hold(wake_mutex_);
  wake_.wait_for(hold, duration, [this] { return stopped_.load(); });
  return stopped_.load();
}

bool SimpleThread::WaitForRunToEnd(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> hold(wake_mutex_);
  // run_ended_ starts true, so this returns true at once when no run was started.
  return wake_.wait_for(hold, limit, [this] { return run_ended_; });
}

void SimpleThread::Wake() {
  {
    std::lock_guard<std::mutex> hold(wake_mutex_);
    woken_ = true;
  }
  wake_.notify_all();
}

bool SimpleThread::WaitUntilWoken(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> hold(wake_mutex_);
  wake_.wait_for(hold, limit, [this] { return woken_ || stopped_.load(); });
  // The wake is consumed even on time-out or stop. A Wake that came while no one waited stays set,
  // so the next wait returns at once.
  woken_ = false;
  return stopped_.load();
}

void SimpleThread::ThreadMain() {
  Run();
  {
    std::lock_guard<std::mutex> hold(wake_mutex_);
    // Set under the lock after Run returns; notify_all because waits for stop, wake and run end
    // share one condition variable.
    run_ended_ = true;
  }
  wake_.notify_all();
}

}  // namespace base
