// Copyright the Velmora authors.
// base::Lock and base::AutoLock: the one lock type of every component, a plain mutex entered
// through a scope guard, so that it is also left when an exception passes. Both carry clang's
// thread-safety attributes (thread_annotations.h): members marked GUARDED_BY a lock are checked
// to be touched only with it held.

#ifndef BASE_LOCK_H_
#define BASE_LOCK_H_

#include <mutex>

#include "base/thread_annotations.h"

namespace base {

// A non-recursive lock. Any thread may Acquire; the thread that acquired it must Release it.
class CAPABILITY("mutex") Lock {
 public:
  Lock() = default;
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

  void Acquire() ACQUIRE() { mutex_.lock(); }
  void Release() RELEASE() { mutex_.unlock(); }
  bool Try() TRY_ACQUIRE(true) { return mutex_.try_lock(); }

  // Tells the analysis the caller holds the lock where it cannot see that (a wait on a condition
  // variable over native()).
  void AssertAcquired() const ASSERT_EXCLUSIVE_LOCK() {}

  // For condition variables that wait on this lock (std::unique_lock over it, which the analysis
  // does not follow: pair it with AssertAcquired).
  std::mutex& native() { return mutex_; }

 private:
  std::mutex mutex_;
};

// Holds |lock| for the lifetime of the guard.
class SCOPED_CAPABILITY AutoLock {
 public:
  explicit AutoLock(Lock& lock) ACQUIRE(lock) : lock_(lock) { lock_.Acquire(); }
  ~AutoLock() RELEASE() { lock_.Release(); }
  AutoLock(const AutoLock&) = delete;
  AutoLock& operator=(const AutoLock&) = delete;

 private:
  Lock& lock_;
};

}  // namespace base

#endif  // BASE_LOCK_H_
