// Copyright the Velmora authors.
// base::SimpleThread: the thread base of every worker.
//
// Protocol:
//  - Start(): if the stop flag is set, clears it and then creates the thread, which calls Run().
//    If the flag is clear (already running) it does nothing. Because the flag is cleared before
//    the thread exists, a Stop() right after Start() is never lost.
//  - Stop(): sets the stop flag and wakes any SleepUnlessStopped(); returns at once.
//  - IsStopped(): the stop flag. Run() loops until it returns true.
//  - Wake(): tells the worker that something it waits for has come (a picture in a ring, a packet
//    in a queue). A Wake that comes while the worker is busy is kept, so the next
//    WaitUntilWoken returns at once: no hand-off is missed between a look and the wait.
//  - Join(): waits without time-out for the thread to end; returns at once when never started.
//  - WaitForRunToEnd(limit): waits at most |limit| for Run() to return; true when it has (or no
//    run is under way). Lets an owner give a worker a bounded time to finish before forcing it.
// Whoever ends workers does it in three passes: Stop on each, Join on each, then delete each.
// A worker is never destroyed while its thread runs (the destructor stops and joins as a last
// resort, but derived members are already gone by then, so callers must Join first).
//
// Start, Stop, Join are called from the owner's thread; Stop and IsStopped from any thread.

#ifndef BASE_SIMPLE_THREAD_H_
#define BASE_SIMPLE_THREAD_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace base {

class SimpleThread {
 public:
  SimpleThread() = default;
  SimpleThread(const SimpleThread&) = delete;
  SimpleThread& operator=(const SimpleThread&) = delete;
  virtual ~SimpleThread();

  virtual void Start();
  virtual void Stop();
  virtual bool IsStopped() const;
  virtual void Join();
  bool WaitForRunToEnd(std::chrono::milliseconds limit);

  // Any thread; cheap (a lock and a notify), so producers may call it for every item.
  void Wake();

  // True while a thread exists that has not been joined.
  bool HasThread() const { return thread_.joinable(); }

 protected:
  // The thread body. Runs on the worker thread.
  virtual void Run() = 0;

  // Sleeps for |duration| or until Stop() is called, whichever comes first. Returns
  // IsStopped(). Called on the worker thread; this is how workers nap without delaying Stop.
  bool SleepUnlessStopped(std::chrono::milliseconds duration);

  // Waits until Wake() (since the last wait), Stop(), or |limit| has passed, whichever comes
  // first, and consumes the wake. Returns IsStopped(). Worker thread; the time-out is the safety
  // net of a pacing that must go on when nothing wakes the worker.
  bool WaitUntilWoken(std::chrono::milliseconds limit);

 private:
  void ThreadMain();

  std::thread thread_;
  std::atomic<bool> stopped_{true};
  std::mutex wake_mutex_;  // guards run_ended_, woken_ and the waits below
  bool run_ended_ = true;
  bool woken_ = false;
  std::condition_variable wake_;
};

}  // namespace base

#endif  // BASE_SIMPLE_THREAD_H_
