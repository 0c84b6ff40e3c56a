// Copyright the Velmora authors.

#include "base/thread_checker.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "base/log.h"

namespace base {

namespace {

std::string Name(std::thread::id id) {
  std::ostringstream text;
  text << "thread " << id;
  return text.str();
}

}  // namespace

bool ThreadChecker::CalledOnValidThread() {
  if constexpr (!kThreadChecksOn)
    return true;
  const std::thread::id self = std::this_thread::get_id();
  std::thread::id expected{};
  // Binds when nothing is bound; otherwise |expected| comes back holding the bound thread.
  if (bound_.compare_exchange_strong(expected, self))
    return true;
  return expected == self;
}

void ThreadChecker::Detach() {
  bound_.store(std::thread::id{});
}

std::string ThreadChecker::BoundThreadName() const {
  return Name(bound_.load());
}

std::string ThreadChecker::CurrentThreadName() {
  return Name(std::this_thread::get_id());
}

void ThreadCheckFailed(const char* component, const std::string& message) {
  // Said on standard error too unless the log goes there already: the process stops next.
  if (!LogEnabled(kLogError))
    std::fprintf(stderr, "%s: %s\n", component, message.c_str());
  Log(kLogError, component, message);
  std::abort();
}

}  // namespace base
