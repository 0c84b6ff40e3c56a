// Copyright the Velmora authors.
// base::ThreadChecker: whether calls come from the one thread they are reserved for. It binds to
// the first thread that asks (CalledOnValidThread); Detach lets the next caller's thread become
// the bound one. The engine's exports use one per engine for the host thread (see
// engine/api/host_call.h).
//
// Checks run in builds with debug checks (VELMORA_DCHECK_IS_ON, the CMake option VELMORA_DCHECKS,
// on in every build type but Release and MinSizeRel); elsewhere CalledOnValidThread is always
// true and costs nothing. Thread-safe.

#ifndef BASE_THREAD_CHECKER_H_
#define BASE_THREAD_CHECKER_H_

#include <atomic>
#include <string>
#include <thread>

namespace base {

#if defined(VELMORA_DCHECK_IS_ON)
inline constexpr bool kThreadChecksOn = true;
#else
inline constexpr bool kThreadChecksOn = false;
#endif

class ThreadChecker {
 public:
  ThreadChecker() = default;
  ThreadChecker(const ThreadChecker&) = delete;
  ThreadChecker& operator=(const ThreadChecker&) = delete;

  // True when called on the bound thread, or when none is bound yet (the caller's thread then
  // becomes the bound one).
  bool CalledOnValidThread();
  // Unbinds: the next thread that asks becomes the bound one.
  void Detach();

  // "thread <id>" of the bound thread, and of the calling one, for a message.
  std::string BoundThreadName() const;
  static std::string CurrentThreadName();

 private:
  std::atomic<std::thread::id> bound_{};
};

// Logs |message| as an error of |component| (and writes it to standard error when the log goes
// nowhere) and aborts the process: a thread rule was broken in a build with debug checks. Never
// returns.
[[noreturn]] void ThreadCheckFailed(const char* component, const std::string& message);

}  // namespace base

#endif  // BASE_THREAD_CHECKER_H_
