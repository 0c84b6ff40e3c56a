// Copyright the Velmora authors.
// base::Lock and base::AutoLock: the one lock type of every component, a plain mutex entered
// through a scope guard, so that it is also left when an exception passes.

#ifndef BASE_LOCK_H_
#define BASE_LOCK_H_

#include <mutex>

namespace base {

// A non-recursive lock. Any thread may Acquire; the thread that acquired it must Release it.
class Lock {
 public:
  Lock() = default;
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

  void Acquire() { mutex_.lock(); }
  void Release() { mutex_.unlock(); }
  bool Try() { return mutex_.try_lock(); }

  // For condition variables that wait on this lock.
  std::mutex& native() { return mutex_; }

 private:
  std::mutex mutex_;
};

// Holds |lock| for the lifetime of the guard.
class AutoLock {
 public:
  explicit AutoLock(Lock& lock) : lock_(lock) { lock_.Acquire(); }
  ~AutoLock() { lock_.Release(); }
  AutoLock(const AutoLock&) = delete;
  AutoLock& operator=(const AutoLock&) = delete;

 private:
  Lock& lock_;
};

}  // namespace base

#endif  // BASE_LOCK_H_
