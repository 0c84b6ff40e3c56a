// Copyright the Velmora authors.
// No exception crosses an export: each export runs its body through Guarded, which answers the
// export's failure result when something throws (in practice std::bad_alloc from a table insert).

#ifndef ENGINE_EXPORT_GUARD_H_
#define ENGINE_EXPORT_GUARD_H_

#include <type_traits>

template <typename R, typename F>
R Guarded(R failure, F&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return failure;
  }
}

template <typename F>
void GuardedVoid(F&& body) noexcept {
  try {
    body();
  } catch (...) {
  }
}

#endif  // ENGINE_EXPORT_GUARD_H_
